#pragma once

#include "matrix/crypto/Result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>

struct evp_pkey_st;

namespace quillo::matrix::crypto {

// Base58 with the Bitcoin alphabet; decoding answers nothing for a character outside it.
QString base58Encode(const QByteArray &bytes);
std::optional<QByteArray> base58Decode(const QString &text);

// The recovery key text that every Matrix client reads and writes: prefix 0x8B 0x01, the
// 32 key bytes and a parity byte, in base58, in groups of 4 characters.
QString encodeRecoveryKey(const QByteArray &key);
// Ignores all white space. Fails with "Incorrect parity", "Incorrect prefix" or "Incorrect
// length" (checked in that order), or "Not a recovery key" when the text is not base58.
Result<QByteArray> decodeRecoveryKey(const QString &text);

// A passphrase record of a secret-storage key ("m.pbkdf2").
struct PassphraseInfo {
    QString salt;
    qint64 iterations = 0;
    qint64 bits = 256;

    // Absent or unusable records (other algorithms, no salt, no iterations) read as nothing.
    static std::optional<PassphraseInfo> fromJson(const QJsonObject &passphrase);
};

// Limits on what an account's data may ask of the derivation: far above what clients write,
// low enough that a hostile record cannot hang this device.
constexpr qint64 kMaxPassphraseIterations = 5'000'000;
constexpr qint64 kMaxPassphraseBits = 512;

// PBKDF2-HMAC-SHA512 over the UTF-8 passphrase and salt; fails on values outside the limits.
Result<QByteArray> deriveKeyFromPassphrase(const QString &passphrase, const PassphraseInfo &info);

// Secret encryption of "m.secret_storage.v1.aes-hmac-sha2": HKDF-SHA256 with the secret's name,
// AES-256-CTR and HMAC-SHA256.
struct EncryptedSecret {
    QString iv;
    QString ciphertext;
    QString mac;

    QJsonObject toJson() const;
    static std::optional<EncryptedSecret> fromJson(const QJsonObject &object);
};

namespace SecretCipher {
// `iv` is random when empty (16 bytes with bit 63 cleared).
EncryptedSecret encrypt(
    const QByteArray &key, const QString &name, const QByteArray &plain, const QByteArray &iv = {});
// Fails when the MAC does not match (wrong key or altered data).
Result<QByteArray> decrypt(const QByteArray &key, const QString &name, const EncryptedSecret &secret);
// The `iv` and `mac` a key description carries to recognise its key.
EncryptedSecret keyCheck(const QByteArray &key, const QByteArray &iv = {});
// The key matches a description: its MAC check passes (a description without one matches
// nothing, since it cannot tell a wrong key).
bool checkKey(const QByteArray &key, const QJsonObject &description);
} // namespace SecretCipher

struct PkeyFree {
    void operator()(evp_pkey_st *key) const;
};
using Pkey = std::unique_ptr<evp_pkey_st, PkeyFree>;

// The private key of a "m.megolm_backup.v1.curve25519-aes-sha2" backup: decrypts the
// session data of backed-up room keys. Done with OpenSSL's X25519 rather than libolm's, which is
// several times slower and would make restoring a large backup take seconds; the MAC is the one
// libolm writes (of an empty input), which is what every client reads and writes.
class BackupKey {
public:
    // A fresh random key.
    BackupKey();
    // Fails unless the key has 32 bytes.
    static Result<std::unique_ptr<BackupKey>> fromPrivateKey(const QByteArray &key);
    ~BackupKey();
    BackupKey(const BackupKey &) = delete;
    BackupKey &operator=(const BackupKey &) = delete;

    const QByteArray &privateKey() const { return m_private; }
    // Unpadded base64 curve25519 public key, as auth_data.public_key carries it.
    QString publicKey() const { return m_public; }
    // The decrypted session (the JSON object the backup holds encrypted).
    Result<QJsonObject> decrypt(const QJsonObject &sessionData) const;

private:
    explicit BackupKey(const QByteArray &key);
    Pkey m_key;
    QByteArray m_private;
    QString m_public;
};

// Encrypts room keys for a backup knowing only its public key.
class BackupEncryptor {
public:
    explicit BackupEncryptor(const QString &publicKey);
    bool valid() const { return m_valid; }
    // session_data: {ephemeral, ciphertext, mac}; empty when the key is not valid.
    QJsonObject encrypt(const QJsonObject &session) const;

private:
    Pkey m_recipient;
    bool m_valid = false;
};

} // namespace quillo::matrix::crypto
