#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace quillo::views {

// The clipboard for the conversation: files for the composer (copied local files, or a copied
// picture written to a temporary PNG file), its text (an address pasted over a selection), and a
// message's text copied.
class Clipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QList<QUrl> files() const;
    Q_INVOKABLE void copyText(const QString &text) const;
    Q_INVOKABLE QString text() const;
};

} // namespace quillo::views
