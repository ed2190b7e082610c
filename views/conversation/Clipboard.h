#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace quillo::views {

// Files on the clipboard for the composer: copied local files, or a copied picture written to a
// temporary PNG file.
class Clipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QList<QUrl> files() const;
};

} // namespace quillo::views
