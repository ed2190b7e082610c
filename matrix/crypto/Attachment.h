#pragma once

#include "matrix/crypto/Result.h"

#include <QByteArray>
#include <QJsonObject>

namespace quillo::matrix::crypto {

struct EncryptedAttachment
{
    QByteArray ciphertext;
    // The message's `file` object without `url`: v, key (JSON Web Key), iv, hashes.
    QJsonObject file;
};

// Encrypts with a fresh AES-256-CTR key; the counter block's first 8 bytes are random and the
// last 8 zero, so a file up to 2^64 blocks never wraps the counter into the random half.
EncryptedAttachment encryptAttachment(const QByteArray &plaintext);

// Checks version, key and SHA-256 of the ciphertext before decrypting anything.
Result<QByteArray> decryptAttachment(const QByteArray &ciphertext, const QJsonObject &file);

} // namespace quillo::matrix::crypto
