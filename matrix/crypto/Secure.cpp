/*
 * Wraps OpenSSL and Qt for the random, wiping, base64, hashing and sealing needs of the crypto
 * code. sealSecret writes a box made of nonce, ciphertext and tag, and openSealed splits it by the
 * same two size constants, so both must change together. A failure to produce randomness or to
 * seal ends the process, while bad input to fromBase64 or openSealed is reported as false.
 */
#include "matrix/crypto/Secure.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <QtGlobal>

namespace quillo::matrix::crypto {

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        qFatal("no secure random source");
    return out;
}

void wipe(QByteArray &bytes)
{
    // Only wipe storage this array owns alone; a shared buffer is wiped by its last owner.
    if (!bytes.isEmpty() && !bytes.isDetached())
        return bytes.clear();
    // The array is unshared by now, so data() makes no copy and the cleanse reaches the real
    // storage. OPENSSL_cleanse is used because a plain memset before release may be optimized
    // away.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

QString toBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals));
}

QString toBase64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool fromBase64(const QString &text, QByteArray *out)
{
    const QByteArray latin = text.toLatin1();
    if (latin.size() != text.size())
        return false;
    // A single '-' or '_' selects the URL-safe alphabet for the whole text, so input that mixes
    // alphabets, such as "ab-/", is rejected.
    const bool urlSafe = latin.contains('-') || latin.contains('_');
    const auto options = (urlSafe ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding)
        | QByteArray::AbortOnBase64DecodingErrors;
    // `out` is written after decoding succeeds and keeps its old content on failure.
    auto decoded = QByteArray::fromBase64Encoding(latin, options);
    if (!decoded)
        return false;
    *out = std::move(decoded.decoded);
    return true;
}

QByteArray sha256(const QByteArray &bytes)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), reinterpret_cast<unsigned char *>(out.data()),
               &len, EVP_sha256(), nullptr);
    return out;
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 32;
    HMAC(EVP_sha256(), key.constData(), key.size(),
         reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
         reinterpret_cast<unsigned char *>(out.data()), &len);
    return out;
}

namespace {
// Twelve bytes is OpenSSL's default GCM nonce length, so no call sets it. Another value here would
// need one.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

// Frees the context on each return path. The pointer may be null, which callers check and
// EVP_CIPHER_CTX_free accepts.
struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}
} // namespace

QByteArray sealSecret(const QByteArray &key, const QByteArray &plain)
{
    // GCM breaks down if a nonce repeats under one key, so each box gets a fresh one.
    const QByteArray nonce = randomBytes(kNonceBytes);
    QByteArray out = nonce;
    // The resize keeps the nonce as the first 12 bytes. A 5-byte secret gives 12 + 5 + 16 = 33
    // bytes.
    out.resize(kNonceBytes + plain.size() + kTagBytes);
    auto *cipher = reinterpret_cast<unsigned char *>(out.data()) + kNonceBytes;
    CipherCtx c;
    int len = 0;
    // A key longer than 32 bytes is accepted, but AES-256 reads its first 32. GCM adds no padding,
    // so the ciphertext is as long as the plaintext and the tag goes right behind it.
    if (key.size() < 32 || !c.ctx
        || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_EncryptUpdate(c.ctx, cipher, &len, bytes(plain), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(c.ctx, cipher + len, &len) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, cipher + plain.size()) != 1)
        qFatal("sealing a secret failed");
    return out;
}

bool openSealed(const QByteArray &key, const QByteArray &sealed, QByteArray *plain)
{
    // A box under 28 bytes cannot hold nonce and tag and is refused. Exactly 28 bytes is a sealed
    // empty secret.
    const int size = int(sealed.size()) - kNonceBytes - kTagBytes;
    if (key.size() < 32 || size < 0)
        return false;
    QByteArray out(size, Qt::Uninitialized);
    QByteArray tag = sealed.right(kTagBytes);
    CipherCtx c;
    int len = 0;
    // The tag has to be set before the final call, because that is where it is checked. Until then
    // `out` holds unauthenticated plaintext, so a failure wipes it and leaves `plain` untouched.
    const bool ok = c.ctx
        && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, bytes(key), bytes(sealed)) == 1
        && EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
               bytes(sealed) + kNonceBytes, size) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1
        && EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(out.data()) + len, &len) == 1;
    if (!ok) {
        wipe(out);
        return false;
    }
    *plain = out;
    return true;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // CRYPTO_memcmp takes one length for both buffers, so sizes are compared first. The timing can
    // therefore show a length mismatch, but not where the contents differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace quillo::matrix::crypto
