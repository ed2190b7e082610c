/*
 * Supplies the key of a session's crypto store from a file, creating the file with fresh random
 * bytes if it is missing. The file holds the key as base64 text. An empty result means failure,
 * with the reason in error. The credential store route takes only its entry name from here.
 */
#include "CliCryptoKey.h"

#include "core/CredentialStore.h"
#include "matrix/crypto/Secure.h"

#include <QFile>

namespace quillo::tools {

using namespace Qt::StringLiterals;

namespace {
constexpr int kKeyBytes = 32;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
} // namespace

QByteArray readOrCreateKeyFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.exists()) {
        // NewOnly with the permissions given at creation: never a moment where others could read it.
        QByteArray key = matrix::crypto::randomBytes(kKeyBytes);
        // 32 bytes become 44 base64 characters, so 45 bytes are written with the line break.
        const QByteArray text = key.toBase64() + '\n';
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) || f.write(text) != text.size()
            || !f.flush()) {
            matrix::crypto::wipe(key);
            *error = u"cannot create key file: "_s + path;
            return {};
        }
        return key;
    }
    if (f.permissions() & kOthers) {
        *error = u"key file must be readable by its owner alone (chmod 600): "_s + path;
        return {};
    }
    if (!f.open(QIODevice::ReadOnly) || f.size() > 4096) {
        *error = u"cannot read key file: "_s + path;
        return {};
    }
    // The line break has to go first, because the strict decoding below rejects it.
    QByteArray text = f.readAll().trimmed();
    QByteArray key = QByteArray::fromBase64(text, QByteArray::AbortOnBase64DecodingErrors);
    matrix::crypto::wipe(text);
    // Invalid base64 decodes to an empty array, so this check catches it along with short keys.
    if (key.size() < kKeyBytes) {
        matrix::crypto::wipe(key);
        *error = u"key file does not hold a valid key: "_s + path;
        return {};
    }
    return key;
}

QString storeKeyEntry(const client::SessionInfo &session)
{
    return u"quillo-cli.cryptoStoreKey:"_s + session.userId + u'|' + session.deviceId.value_or(QString());
}

} // namespace quillo::tools
