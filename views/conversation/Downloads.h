#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo::views {

// Saves loaded attachments (local media addresses) as files in the download folder, under
// their own names made safe, never over an existing file.
class Downloads : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The folder files go to; the user's download folder unless set.
    static QString folder();
    static void setFolder(const QString &folder);
    // A name that cannot leave the folder or hide itself: no path, no control characters, no
    // leading dots; "file" when nothing is left.
    static QString safeName(const QString &name);

    // Writes the bytes behind a local address; answers the file's path, or "" on failure.
    Q_INVOKABLE QString save(const QString &localAddress, const QString &name);

signals:
    void saved(const QString &path);
};

} // namespace quillo::views
