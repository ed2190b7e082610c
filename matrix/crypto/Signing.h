#pragma once

#include <QJsonObject>
#include <QString>

namespace quillo::matrix::crypto {

class Account;

// The bytes a JSON object's signatures cover: the object without `signatures` and
// `unsigned`, in canonical form.
QByteArray signableBytes(const QJsonObject &object);

// Adds this device's ed25519 signature under signatures.{userId}.ed25519:{deviceId}.
QJsonObject signJson(const Account &account, const QJsonObject &object, const QString &userId,
                     const QString &deviceId);

// True when `object` carries a valid ed25519 signature by `signingKey` (unpadded base64)
// under signatures.{userId}.{keyId}.
bool verifyJsonSignature(const QJsonObject &object, const QString &userId, const QString &keyId,
                         const QString &signingKey);

// Low-level check of one ed25519 signature.
bool verifyEd25519(const QString &publicKey, const QByteArray &message, const QString &signature);

} // namespace quillo::matrix::crypto
