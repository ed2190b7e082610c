#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace quillo::views {

// The recovery-code file: its text, and saving it where the user chose.
class RecoveryFile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static constexpr auto kFileName = "quillo-recovery-code.txt";
    Q_INVOKABLE static QString text(const QString &code);
    Q_INVOKABLE static QString fileName() { return QString::fromLatin1(kFileName); }
    // Writes the file readable by the user alone; answers whether it was written.
    Q_INVOKABLE static bool save(const QUrl &where, const QString &code);
};

} // namespace quillo::views
