#pragma once

#include <QByteArray>
#include <QString>

namespace quillo::matrix::crypto {

// Cryptographically secure random bytes (aborts if the system cannot provide them:
// continuing with weak keys would be worse than stopping).
QByteArray randomBytes(int count);

// Overwrites a buffer that held key material before it is released.
void wipe(QByteArray &bytes);

// RAII guard that wipes a buffer when it goes out of scope.
class WipeOnExit
{
public:
    explicit WipeOnExit(QByteArray &bytes) : m_bytes(bytes) {}
    ~WipeOnExit() { wipe(m_bytes); }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    QByteArray &m_bytes;
};

// Unpadded standard base64 as Matrix uses it for keys and ciphertexts.
QString toBase64(const QByteArray &bytes);
// Accepts padded and unpadded input in the standard and the URL-safe alphabet;
// answers false for anything else.
bool fromBase64(const QString &text, QByteArray *out);
// Unpadded URL-safe base64 (JSON Web Keys).
QString toBase64Url(const QByteArray &bytes);

QByteArray sha256(const QByteArray &bytes);
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);

// Authenticated encryption (AES-256-GCM, random nonce) of small secrets kept at rest under a
// 32-byte or longer key; `openSealed` answers false when the box was altered or the key is wrong.
QByteArray sealSecret(const QByteArray &key, const QByteArray &plain);
bool openSealed(const QByteArray &key, const QByteArray &sealed, QByteArray *plain);

// Compares secrets in constant time.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace quillo::matrix::crypto
