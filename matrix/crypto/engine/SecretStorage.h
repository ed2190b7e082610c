#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QJsonObject>
#include <QObject>

namespace quillo::matrix {
class HttpClient;
}

namespace quillo::matrix::crypto {

// The account's default secret-storage key: its id and description
// (the "m.secret_storage.key.{id}" account data).
struct SecretStorageKeyInfo {
    QString keyId;
    QJsonObject description;
};

// Secret storage in the account data: the default key ("m.secret_storage.default_key") and
// secrets encrypted with it ("m.secret_storage.v1.aes-hmac-sha2"). Keys are handed in by the
// caller for each operation and never kept here.
class SecretStorage : public QObject {
    Q_OBJECT
public:
    static constexpr auto kAlgorithm = "m.secret_storage.v1.aes-hmac-sha2";

    SecretStorage(HttpClient *http, QString userId, QObject *parent = nullptr);

    // The default key; fails with the server's error (M_NOT_FOUND when there is none).
    void defaultKey(Callback<matrix::Result<SecretStorageKeyInfo>> done);
    // The key matches the description: the key check passes or, for a description without one,
    // one of the account's secrets decrypts with it.
    void keyMatches(const QByteArray &key, const SecretStorageKeyInfo &info, Callback<bool> done);
    // Publishes a new key (random id, key check, no passphrase) and makes it the default.
    void createDefaultKey(const QByteArray &key, Callback<matrix::Result<QString>> done);
    // Writes a secret encrypted with the key only (secrets under older keys are dropped).
    void store(const QString &name, const QByteArray &plain, const QString &keyId, const QByteArray &key,
        Callback<VoidResult> done);
    // Reads and decrypts a secret; fails when it is absent or not encrypted with this key.
    void read(const QString &name, const QString &keyId, const QByteArray &key,
        Callback<matrix::Result<QByteArray>> done);

private:
    HttpClient *m_http;
    QString m_userId;
};

} // namespace quillo::matrix::crypto
