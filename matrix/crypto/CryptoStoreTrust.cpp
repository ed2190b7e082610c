// The crypto store's record of whom we trust: device pins, published cross-signing keys and
// interactively verified identities.
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/Secure.h"

#include <QJsonDocument>

namespace quillo::matrix::crypto {

// The empty optional means the device was never pinned, which a caller can tell apart from a pin
// that holds empty keys. Bind positions count from 1 while result columns count from 0, so the
// column order in the SELECT has to match the field order of DevicePin below.
std::optional<DevicePin> CryptoStore::devicePin(const QString &userId, const QString &deviceId)
{
    SqliteDb::Statement q(m_data,
        "SELECT user_id, device_id, ed25519, curve25519 FROM device_pins "
        "WHERE user_id = ? AND device_id = ?");
    q.bind(1, userId).bind(2, deviceId);
    if (!q.step())
        return std::nullopt;
    return DevicePin { q.text(0), q.text(1), q.text(2), q.text(3) };
}

// The curve25519 key is matched across users and devices, so more than one pin may come back. An
// empty list means that no pinned device holds this key.
QList<DevicePin> CryptoStore::devicePinsWithCurveKey(const QString &curve25519)
{
    QList<DevicePin> out;
    SqliteDb::Statement q(m_data,
        "SELECT user_id, device_id, ed25519, curve25519 FROM device_pins "
        "WHERE curve25519 = ?");
    q.bind(1, curve25519);
    while (q.step())
        out.append({ q.text(0), q.text(1), q.text(2), q.text(3) });
    return out;
}

// OR IGNORE lets the first pin win, which needs a uniqueness rule on user_id and device_id. If a
// device is pinned with key A and a later call brings key B, the row keeps A. A caller that must
// know which keys count should read them back with devicePin().
bool CryptoStore::pinDevice(const DevicePin &pin)
{
    return SqliteDb::Statement(m_data,
        "INSERT OR IGNORE INTO device_pins (user_id, device_id, ed25519, "
        "curve25519) VALUES (?, ?, ?, ?)")
        .bind(1, pin.userId)
        .bind(2, pin.deviceId)
        .bind(3, pin.ed25519)
        .bind(4, pin.curve25519)
        .exec();
}

QJsonObject CryptoStore::crossSigningKey(const QString &userId, const QString &usage)
{
    SqliteDb::Statement q(m_data, "SELECT key FROM cross_signing_keys WHERE user_id = ? AND usage = ?");
    q.bind(1, userId).bind(2, usage);
    // Stored bytes that do not parse as a JSON object also give an empty object, so they read the
    // same as a missing row.
    return q.step() ? QJsonDocument::fromJson(q.blob(0)).object() : QJsonObject();
}

bool CryptoStore::saveCrossSigningKey(const QString &userId, const QString &usage, const QJsonObject &key)
{
    // An empty key deletes the row instead of storing "{}". Only the row for this usage goes:
    // clearing "self_signing" leaves the user's "master" row alone.
    if (key.isEmpty())
        return SqliteDb::Statement(m_data, "DELETE FROM cross_signing_keys WHERE user_id = ? AND usage = ?")
            .bind(1, userId)
            .bind(2, usage)
            .exec();
    return SqliteDb::Statement(m_data,
        "INSERT OR REPLACE INTO cross_signing_keys (user_id, usage, key) "
        "VALUES (?, ?, ?)")
        .bind(1, userId)
        .bind(2, usage)
        .bind(3, QJsonDocument(key).toJson(QJsonDocument::Compact))
        .exec();
}

QString CryptoStore::identityPin(const QString &userId)
{
    SqliteDb::Statement q(m_data, "SELECT master_key FROM identity_pins WHERE user_id = ?");
    q.bind(1, userId);
    return q.step() ? q.text(0) : QString();
}

// Unlike pinDevice(), this replaces an earlier value, so the caller must decide that a changed
// master key is accepted before calling it.
bool CryptoStore::saveIdentityPin(const QString &userId, const QString &masterKey)
{
    return SqliteDb::Statement(m_data,
        "INSERT OR REPLACE INTO identity_pins (user_id, master_key) "
        "VALUES (?, ?)")
        .bind(1, userId)
        .bind(2, masterKey)
        .exec();
}

// Verified keys have their own table, so moving the identity pin to a new master key leaves the
// verified one as it was and the two can be compared.
QString CryptoStore::verifiedMasterKey(const QString &userId)
{
    SqliteDb::Statement q(m_data, "SELECT master_key FROM verified_identities WHERE user_id = ?");
    q.bind(1, userId);
    return q.step() ? q.text(0) : QString();
}

bool CryptoStore::saveVerifiedMasterKey(const QString &userId, const QString &masterKey)
{
    return SqliteDb::Statement(m_data,
        "INSERT OR REPLACE INTO verified_identities (user_id, master_key) "
        "VALUES (?, ?)")
        .bind(1, userId)
        .bind(2, masterKey)
        .exec();
}

// Gives back the confirmed key and not just a flag, so a caller can check it against the key the
// device shows now.
QString CryptoStore::verifiedDeviceKey(const QString &userId, const QString &deviceId)
{
    SqliteDb::Statement q(m_data, "SELECT ed25519 FROM verified_devices WHERE user_id = ? AND device_id = ?");
    q.bind(1, userId).bind(2, deviceId);
    return q.step() ? q.text(0) : QString();
}

bool CryptoStore::saveVerifiedDevice(const QString &userId, const QString &deviceId, const QString &ed25519)
{
    return SqliteDb::Statement(
        m_data, "INSERT OR REPLACE INTO verified_devices (user_id, device_id, ed25519) VALUES (?, ?, ?)")
        .bind(1, userId)
        .bind(2, deviceId)
        .bind(3, ed25519)
        .exec();
}

namespace {
// The sealing key is bound to its purpose, so the pickle key itself never encrypts these.
QByteArray sealingKey(const QByteArray &pickleKey)
{
    // The label is part of the derivation: with different text, secrets sealed earlier would no
    // longer open and secret() would answer empty for them.
    return hmacSha256(pickleKey, QByteArrayLiteral("quillo sealed secrets v1"));
}
} // namespace

QByteArray CryptoStore::secret(const QString &name)
{
    SqliteDb::Statement q(m_data, "SELECT sealed FROM sealed_secrets WHERE name = ?");
    q.bind(1, name);
    if (!q.step())
        return {};
    QByteArray key = sealingKey(m_pickleKey);
    // Declared after the key, so it is destroyed first and wipes the bytes while they still exist,
    // whichever way the function returns.
    WipeOnExit wipeKey(key);
    QByteArray plain;
    // Whatever openSealed() left in the output is dropped unless it reports success.
    return openSealed(key, q.blob(0), &plain) ? plain : QByteArray();
}

bool CryptoStore::saveSecret(const QString &name, const QByteArray &plain)
{
    QByteArray key = sealingKey(m_pickleKey);
    WipeOnExit wipeKey(key);
    return SqliteDb::Statement(m_data, "INSERT OR REPLACE INTO sealed_secrets (name, sealed) VALUES (?, ?)")
        .bind(1, name)
        .bind(2, sealSecret(key, plain))
        .exec();
}

} // namespace quillo::matrix::crypto
