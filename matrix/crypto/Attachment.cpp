/*
 * Encrypts and decrypts file attachments with AES-256-CTR, passing the key, counter block and hash
 * along in a JSON object beside the ciphertext. Both directions share aesCtr, which trusts its
 * callers for key and iv lengths. CTR does not detect changes to the data, so encryption hashes
 * the ciphertext and decryption compares that hash before it produces any plaintext.
 */
#include "matrix/crypto/Attachment.h"

#include "matrix/crypto/Secure.h"

#include <openssl/evp.h>

#include <QJsonArray>

#include <memory>

namespace quillo::matrix::crypto {
namespace {

// Lets unique_ptr free the OpenSSL context on every return path of aesCtr.
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// CTR mode is its own inverse.
bool aesCtr(const QByteArray &key, const QByteArray &iv, const QByteArray &in, QByteArray *out)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    // OpenSSL reads 32 key bytes and 16 iv bytes through bare pointers and cannot see shorter
    // buffers, so both callers fix these sizes beforehand.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, k, v) != 1)
        return false;
    // CTR adds no padding, so the output is exactly as long as the input.
    out->resize(in.size());
    int written = 0;
    int total = 0;
    // Chunked so that sizes beyond int range of a single update never occur.
    constexpr qsizetype chunk = 1 << 20;
    // The context carries the keystream position from one update to the next, so chunking does not
    // change the result. An input of 2.5 MiB runs as 1048576, 1048576 and 524288 bytes; an empty
    // one skips the loop and succeeds.
    for (qsizetype offset = 0; offset < in.size(); offset += chunk) {
        const int len = int(std::min(chunk, in.size() - offset));
        if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out->data()) + offset,
                              &written,
                              reinterpret_cast<const unsigned char *>(in.constData()) + offset, len)
            != 1)
            return false;
        total += written;
    }
    return EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out->data()) + total,
                               &written)
        == 1;
}

} // namespace

EncryptedAttachment encryptAttachment(const QByteArray &plaintext)
{
    QByteArray key = randomBytes(32);
    WipeOnExit guard(key);
    QByteArray iv = randomBytes(8) + QByteArray(8, '\0');

    EncryptedAttachment out;
    // There is no result to report failure through, so the process stops rather than hand back an
    // unencrypted or partial file.
    if (!aesCtr(key, iv, plaintext, &out.ciphertext))
        qFatal("AES-CTR unavailable");
    // This object contains the decryption key itself, so it belongs inside an encrypted event,
    // while only the ciphertext is uploaded.
    out.file = QJsonObject{
        {QStringLiteral("v"), QStringLiteral("v2")},
        {QStringLiteral("key"),
         QJsonObject{{QStringLiteral("kty"), QStringLiteral("oct")},
                     {QStringLiteral("key_ops"),
                      QJsonArray{QStringLiteral("encrypt"), QStringLiteral("decrypt")}},
                     {QStringLiteral("alg"), QStringLiteral("A256CTR")},
                     {QStringLiteral("k"), toBase64Url(key)},
                     {QStringLiteral("ext"), true}}},
        {QStringLiteral("iv"), toBase64(iv)},
        {QStringLiteral("hashes"),
         QJsonObject{{QStringLiteral("sha256"), toBase64(sha256(out.ciphertext))}}},
    };
    return out;
}

Result<QByteArray> decryptAttachment(const QByteArray &ciphertext, const QJsonObject &file)
{
    using R = Result<QByteArray>;
    if (file.value(QLatin1String("v")).toString() != QLatin1String("v2"))
        return R::failure(QStringLiteral("unsupported attachment version"));
    const QJsonObject jwk = file.value(QLatin1String("key")).toObject();
    if (jwk.value(QLatin1String("kty")).toString() != QLatin1String("oct")
        || jwk.value(QLatin1String("alg")).toString() != QLatin1String("A256CTR"))
        return R::failure(QStringLiteral("unsupported attachment key"));
    QByteArray key;
    QByteArray iv;
    QByteArray expectedHash;
    // Placed before the key is decoded so that the early returns below are covered too.
    WipeOnExit guard(key);
    if (!fromBase64(jwk.value(QLatin1String("k")).toString(), &key) || key.size() != 32)
        return R::failure(QStringLiteral("malformed attachment key"));
    // All 16 bytes are used as received; the zero second half that encryptAttachment writes is not
    // required here.
    if (!fromBase64(file.value(QLatin1String("iv")).toString(), &iv) || iv.size() != 16)
        return R::failure(QStringLiteral("malformed attachment iv"));
    const QString hash =
        file.value(QLatin1String("hashes")).toObject().value(QLatin1String("sha256")).toString();
    // A missing hash reads as an empty string, which cannot give 32 bytes, so an attachment
    // without one is refused.
    if (!fromBase64(hash, &expectedHash) || expectedHash.size() != 32)
        return R::failure(QStringLiteral("attachment has no SHA-256 hash"));
    if (!constantTimeEquals(sha256(ciphertext), expectedHash))
        return R::failure(QStringLiteral("attachment hash mismatch"));
    QByteArray plaintext;
    if (!aesCtr(key, iv, ciphertext, &plaintext))
        return R::failure(QStringLiteral("attachment decryption failed"));
    return plaintext;
}

} // namespace quillo::matrix::crypto
