/*
 * Builds the recovery-code text and writes it to a local file, replacing the destination only once
 * the whole write has succeeded.
 */
#include "RecoveryFile.h"

#include <QFile>
#include <QSaveFile>

namespace quillo::views {

QString RecoveryFile::text(const QString &code)
{
    return QStringLiteral("Quillo Chat recovery code\n\n") + code
        + QStringLiteral(
            "\n\nKeep this somewhere safe. You'll need it to restore your encrypted messages if you "
            "lose access to your devices.");
}

bool RecoveryFile::save(const QUrl &where, const QString &code)
{
    if (!where.isLocalFile() || code.isEmpty())
        return false;
    QSaveFile file(where.toLocalFile());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The result needs no check here: QSaveFile remembers a failed write, so commit() then returns
    // false and a file already at the destination stays as it was.
    file.write(text(code).toUtf8());
    if (!file.commit())
        return false;
    // The secret is the user's alone, whatever the folder's default.
    return QFile::setPermissions(where.toLocalFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace quillo::views
