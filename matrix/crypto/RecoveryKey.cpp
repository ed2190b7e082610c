/*
 * Turns recovery keys and passphrases into raw key bytes, and encrypts secrets and backed-up room
 * keys. Secrets use a symmetric scheme: HKDF splits the key by secret name, AES-CTR encrypts and
 * an HMAC over the ciphertext is checked before decrypting. Backups use X25519: the encryptor
 * pairs a one-time key with the backup's public key, the holder of the private key reaches the
 * same shared secret, and HKDF turns it into the AES-CBC key, MAC key and IV. Malformed input
 * gives a failure or an empty value, while a failing HKDF or AES-CTR ends the process.
 */
#include "matrix/crypto/RecoveryKey.h"

#include "matrix/crypto/Secure.h"

#include <QJsonDocument>
#include <memory>
#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace quillo::matrix::crypto {

using namespace Qt::StringLiterals;

namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr unsigned char kPrefix0 = 0x8B;
constexpr unsigned char kPrefix1 = 0x01;
constexpr int kKeyBytes = 32;

const unsigned char *u8(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

struct KdfCtxFree {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// HKDF-SHA256 with a salt of 32 zero bytes, as both secret storage and backups use it.
QByteArray hkdf(const QByteArray &key, const QByteArray &info, int length)
{
    // The derive context must be initialised before its parameters are set, and the chain below
    // stops at the first call that fails.
    std::unique_ptr<EVP_PKEY_CTX, KdfCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    const QByteArray salt(32, '\0');
    QByteArray out(length, Qt::Uninitialized);
    size_t outLength = size_t(length);
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0
        || EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), u8(salt), int(salt.size())) <= 0
        || EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), u8(key), int(key.size())) <= 0
        || EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), u8(info), int(info.size())) <= 0
        || EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLength) <= 0)
        qFatal("HKDF unavailable");
    return out;
}

// CTR mode XORs the data with a key stream, so this one function both encrypts and decrypts, and
// the output is as long as the input. OpenSSL takes the key and IV as bare pointers: the caller
// must pass 32 and 16 bytes.
QByteArray aesCtr(const QByteArray &key, const QByteArray &iv, const QByteArray &in)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    QByteArray out(in.size(), Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, u8(key), u8(iv)) != 1
        || EVP_EncryptUpdate(
               ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written, u8(in), int(in.size()))
            != 1
        || EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &tail)
            != 1)
        qFatal("AES-CTR unavailable");
    return out;
}

// Padded base64, as the other clients write these fields; reading accepts both forms.
QString paddedBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

QString base58Encode(const QByteArray &bytes)
{
    // Repeated division of the big-endian number by 58; leading zero bytes become '1'.
    QByteArray digits; // base58 digits, least significant first
    // Each byte multiplies the number so far by 256 and adds itself. For the bytes 01 00, the
    // first leaves the digits [1]; the second gives 256, stored as 24 with carry 4, so the digits
    // are [24, 4] and the text is "5R".
    for (const char c : bytes) {
        int carry = static_cast<unsigned char>(c);
        for (char &d : digits) {
            carry += static_cast<unsigned char>(d) * 256;
            d = char(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.append(char(carry % 58));
            carry /= 58;
        }
    }
    QString out;
    // Leading zero bytes add no digits in the loop above, so they are counted here; without this
    // their number would be lost in decoding.
    for (qsizetype i = 0; i < bytes.size() && bytes.at(i) == 0; ++i)
        out.append(QLatin1Char('1'));
    for (qsizetype i = digits.size() - 1; i >= 0; --i)
        out.append(QLatin1Char(kAlphabet[int(static_cast<unsigned char>(digits.at(i)))]));
    return out;
}

std::optional<QByteArray> base58Decode(const QString &text)
{
    QByteArray bytes; // little-endian
    for (const QChar ch : text) {
        // The NUL test matters because strchr would find the terminator and give index 58. The
        // limit of 128 keeps the cast from turning a wider character into a valid letter, as
        // U+0141 would become 'A'.
        const char *at
            = ch.unicode() < 128 && ch.unicode() != 0 ? std::strchr(kAlphabet, char(ch.unicode())) : nullptr;
        if (!at)
            return std::nullopt;
        int carry = int(at - kAlphabet);
        // The mirror of the encoder: multiply by 58 and add. For "5R", '5' leaves [4]; 'R' has
        // index 24, and 24 + 4 * 58 = 256 leaves [0, 1], which is 01 00 once reversed.
        for (char &b : bytes) {
            carry += static_cast<unsigned char>(b) * 58;
            b = char(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.append(char(carry & 0xff));
            carry >>= 8;
        }
    }
    // A leading '1' has index 0 and added no byte above. The zeros go at the end because the array
    // is still little-endian, and the reversal brings them to the front.
    for (const QChar ch : text) {
        if (ch != QLatin1Char('1'))
            break;
        bytes.append('\0');
    }
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

QString encodeRecoveryKey(const QByteArray &key)
{
    QByteArray bytes;
    bytes.append(char(kPrefix0)).append(char(kPrefix1)).append(key);
    // The parity byte makes the XOR of the whole sequence zero, which is what decodeRecoveryKey
    // tests. If the key bytes XOR to 0x10, parity is 0x8B ^ 0x01 ^ 0x10 = 0x9A.
    char parity = 0;
    for (const char c : bytes)
        parity ^= c;
    bytes.append(parity);
    const QString plain = base58Encode(bytes);
    wipe(bytes);
    QString out;
    // The last group is shorter when the length is not a multiple of 4; the decoder drops the
    // spaces again.
    for (qsizetype i = 0; i < plain.size(); i += 4) {
        if (i > 0)
            out.append(QLatin1Char(' '));
        out.append(plain.mid(i, 4));
    }
    return out;
}

Result<QByteArray> decodeRecoveryKey(const QString &text)
{
    QString compact;
    for (const QChar c : text)
        if (!c.isSpace())
            compact.append(c);
    auto decoded = base58Decode(compact);
    if (!decoded || decoded->isEmpty())
        return Result<QByteArray>::failure(u"Not a recovery key"_s);
    QByteArray bytes = std::move(*decoded);
    WipeOnExit guard(bytes);
    char parity = 0;
    // Runs over the parity byte too, so an intact key ends at zero.
    for (const char c : bytes)
        parity ^= c;
    if (parity != 0)
        return Result<QByteArray>::failure(u"Incorrect parity"_s);
    // The size test must come first, since at() may not be called beyond the end.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes.at(0)) != kPrefix0
        || static_cast<unsigned char>(bytes.at(1)) != kPrefix1)
        return Result<QByteArray>::failure(u"Incorrect prefix"_s);
    // Two prefix bytes, 32 key bytes and one parity byte: 35 in all.
    if (bytes.size() != 2 + kKeyBytes + 1)
        return Result<QByteArray>::failure(u"Incorrect length"_s);
    QByteArray key = bytes.mid(2, kKeyBytes);
    key.detach();
    return key;
}

std::optional<PassphraseInfo> PassphraseInfo::fromJson(const QJsonObject &passphrase)
{
    if (passphrase.value("algorithm"_L1).toString() != "m.pbkdf2"_L1)
        return std::nullopt;
    PassphraseInfo info;
    info.salt = passphrase.value("salt"_L1).toString();
    const QJsonValue iterations = passphrase.value("iterations"_L1);
    // A missing or non-numeric count becomes 0 and is rejected below. A missing bits value instead
    // keeps the default of 256; its range is left to deriveKeyFromPassphrase.
    info.iterations = iterations.isDouble() ? qint64(iterations.toDouble()) : 0;
    const QJsonValue bits = passphrase.value("bits"_L1);
    if (bits.isDouble())
        info.bits = qint64(bits.toDouble());
    if (info.salt.isEmpty() || info.iterations <= 0)
        return std::nullopt;
    return info;
}

Result<QByteArray> deriveKeyFromPassphrase(const QString &passphrase, const PassphraseInfo &info)
{
    // Checked before any work is done, and it also guarantees that the later conversion to int
    // cannot overflow.
    if (info.iterations <= 0 || info.iterations > kMaxPassphraseIterations)
        return Result<QByteArray>::failure(u"The passphrase's iteration count is out of range"_s);
    // Only whole bytes can be derived: 256 bits give 32 bytes, while 260 is refused.
    if (info.bits < 8 || info.bits > kMaxPassphraseBits || info.bits % 8 != 0)
        return Result<QByteArray>::failure(u"The passphrase's key size is out of range"_s);
    QByteArray pass = passphrase.toUtf8();
    WipeOnExit guard(pass);
    const QByteArray salt = info.salt.toUtf8();
    QByteArray out(int(info.bits / 8), Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), u8(salt), int(salt.size()),
            int(info.iterations), EVP_sha512(), int(out.size()),
            reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        return Result<QByteArray>::failure(u"The passphrase could not be derived"_s);
    return out;
}

QJsonObject EncryptedSecret::toJson() const
{
    return { { u"iv"_s, iv }, { u"ciphertext"_s, ciphertext }, { u"mac"_s, mac } };
}

std::optional<EncryptedSecret> EncryptedSecret::fromJson(const QJsonObject &object)
{
    EncryptedSecret s { object.value("iv"_L1).toString(), object.value("ciphertext"_L1).toString(),
        object.value("mac"_L1).toString() };
    // An empty ciphertext string is accepted, as an empty secret encrypts to one, but the field
    // must be there.
    if (s.iv.isEmpty() || s.mac.isEmpty() || !object.value("ciphertext"_L1).isString())
        return std::nullopt;
    return s;
}

namespace SecretCipher {

EncryptedSecret encrypt(
    const QByteArray &key, const QString &name, const QByteArray &plain, const QByteArray &iv)
{
    QByteArray nonce = iv;
    // An IV given by the caller is used unchanged, which lets checkKey reproduce an earlier MAC.
    if (nonce.isEmpty()) {
        nonce = randomBytes(16);
        // Bit 63 cleared, so that the counter cannot wrap within one message.
        nonce[8] = char(nonce.at(8) & 0x7f);
    }
    // The secret's name is the HKDF info, so one key yields different keys for each name, and
    // decrypting under another name fails the MAC check. The first 32 bytes are the AES key, the
    // last 32 the MAC key.
    QByteArray keys = hkdf(key, name.toUtf8(), 64);
    WipeOnExit guard(keys);
    const QByteArray cipher = aesCtr(keys.left(32), nonce, plain);
    const QByteArray mac = hmacSha256(keys.mid(32), cipher);
    return { paddedBase64(nonce), paddedBase64(cipher), paddedBase64(mac) };
}

Result<QByteArray> decrypt(const QByteArray &key, const QString &name, const EncryptedSecret &secret)
{
    QByteArray nonce;
    QByteArray cipher;
    QByteArray mac;
    // The 16-byte check protects aesCtr, which reads that much of the nonce without knowing its
    // length.
    if (!fromBase64(secret.iv, &nonce) || nonce.size() != 16 || !fromBase64(secret.ciphertext, &cipher)
        || !fromBase64(secret.mac, &mac))
        return Result<QByteArray>::failure(u"The secret is malformed"_s);
    QByteArray keys = hkdf(key, name.toUtf8(), 64);
    WipeOnExit guard(keys);
    // The MAC covers the ciphertext, so a wrong key or changed ciphertext is noticed before
    // anything is decrypted. CTR itself would report no error and return garbage.
    if (!constantTimeEquals(hmacSha256(keys.mid(32), cipher), mac))
        return Result<QByteArray>::failure(u"The secret does not match this key"_s);
    return aesCtr(keys.left(32), nonce, cipher);
}

EncryptedSecret keyCheck(const QByteArray &key, const QByteArray &iv)
{
    // The plaintext and name are fixed, so the MAC depends only on the key and the IV.
    return encrypt(key, QString(), QByteArray(32, '\0'), iv);
}

bool checkKey(const QByteArray &key, const QJsonObject &description)
{
    QByteArray iv;
    QByteArray mac;
    // The length test also rules out an empty IV, for which encrypt would pick a random nonce and
    // the MACs would never match.
    if (!fromBase64(description.value("iv"_L1).toString(), &iv) || iv.size() != 16
        || !fromBase64(description.value("mac"_L1).toString(), &mac) || mac.isEmpty())
        return false;
    const EncryptedSecret check = keyCheck(key, iv);
    // Compared as decoded bytes, so a description with unpadded base64 still matches the padded
    // text written here.
    QByteArray expected;
    fromBase64(check.mac, &expected);
    return constantTimeEquals(expected, mac);
}

} // namespace SecretCipher

// Defined here so that the header needs only a forward declaration of the OpenSSL type.
void PkeyFree::operator()(evp_pkey_st *key) const
{
    EVP_PKEY_free(key);
}

namespace {

constexpr int kBackupMacBytes = 8;

Pkey x25519Private(const QByteArray &key)
{
    // OpenSSL answers null for a key of the wrong length; x25519Public turns that null into an
    // empty array, which callers test for.
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, u8(key), size_t(key.size())));
}

QByteArray x25519Public(EVP_PKEY *key)
{
    QByteArray out(32, Qt::Uninitialized);
    size_t length = size_t(out.size());
    if (!key || EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(out.data()), &length) != 1)
        return {};
    out.truncate(qsizetype(length));
    return out;
}

// Both sides get the same 32 bytes, each from its own private key and the other's public key.
// Empty means failure.
QByteArray x25519Shared(EVP_PKEY *ours, EVP_PKEY *theirs)
{
    std::unique_ptr<EVP_PKEY_CTX, KdfCtxFree> ctx(EVP_PKEY_CTX_new(ours, nullptr));
    QByteArray out(32, Qt::Uninitialized);
    size_t length = size_t(out.size());
    if (!ctx || !theirs || EVP_PKEY_derive_init(ctx.get()) <= 0
        || EVP_PKEY_derive_set_peer(ctx.get(), theirs) <= 0
        || EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length) <= 0
        || length != 32)
        return {};
    return out;
}

// AES key, MAC key and IV of one message, from the shared secret.
struct BackupKeys {
    QByteArray aes;
    QByteArray mac;
    QByteArray iv;
    ~BackupKeys()
    {
        wipe(aes);
        wipe(mac);
        wipe(iv);
    }
};

BackupKeys backupKeys(QByteArray shared)
{
    // The 80 bytes are cut in the order AES key (0 to 31), MAC key (32 to 63) and IV (64 to 79).
    // Encryption and decryption both come through here, so changing the layout makes existing
    // backups unreadable.
    QByteArray all = hkdf(shared, QByteArray(), 80);
    wipe(shared);
    BackupKeys keys { all.left(32), all.mid(32, 32), all.mid(64, 16) };
    // The parts need their own buffers before the combined block is wiped.
    keys.aes.detach();
    keys.mac.detach();
    keys.iv.detach();
    wipe(all);
    return keys;
}

QByteArray backupMac(const QByteArray &macKey)
{
    // Encryption writes this tag and decryption recomputes it from its own shared secret, so both
    // must cut the 32 HMAC bytes to the same 8.
    return hmacSha256(macKey, QByteArray()).left(kBackupMacBytes);
}

QString unpadded(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals));
}

bool aesCbc(bool encrypt, const BackupKeys &keys, const QByteArray &in, QByteArray *out)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    // CBC padding adds 1 to 16 bytes: 20 bytes of input become 32, and 32 become 48. One extra
    // block is therefore enough in either direction.
    out->resize(in.size() + 16);
    int written = 0;
    int tail = 0;
    auto *o = reinterpret_cast<unsigned char *>(out->data());
    const bool ok = ctx
        && EVP_CipherInit_ex(
               ctx.get(), EVP_aes_256_cbc(), nullptr, u8(keys.aes), u8(keys.iv), encrypt ? 1 : 0)
            == 1
        && EVP_CipherUpdate(ctx.get(), o, &written, u8(in), int(in.size())) == 1
        && EVP_CipherFinal_ex(ctx.get(), o + written, &tail) == 1;
    // The final call writes after the bytes already produced, and when decrypting it fails on bad
    // padding. On failure the output is emptied, so no partial plaintext is left.
    out->truncate(ok ? written + tail : 0);
    return ok;
}

} // namespace

BackupKey::BackupKey()
    : BackupKey(randomBytes(kKeyBytes))
{
}

BackupKey::BackupKey(const QByteArray &key)
    : m_key(x25519Private(key))
    , m_private(key)
{
    // Separates the stored key from the caller's array, since the destructor wipes it.
    m_private.detach();
    const QByteArray pub = x25519Public(m_key.get());
    if (!pub.isEmpty())
        m_public = unpadded(pub);
}

Result<std::unique_ptr<BackupKey>> BackupKey::fromPrivateKey(const QByteArray &key)
{
    if (key.size() != kKeyBytes)
        return Result<std::unique_ptr<BackupKey>>::failure(u"The backup key has the wrong length"_s);
    std::unique_ptr<BackupKey> out(new BackupKey(key));
    // The constructor cannot return an error, so an empty public key is the sign that OpenSSL did
    // not accept the key.
    if (out->m_public.isEmpty())
        return Result<std::unique_ptr<BackupKey>>::failure(u"The backup key is not usable"_s);
    return out;
}

BackupKey::~BackupKey()
{
    wipe(m_private);
}

Result<QJsonObject> BackupKey::decrypt(const QJsonObject &sessionData) const
{
    using R = Result<QJsonObject>;
    QByteArray ephemeral;
    QByteArray mac;
    QByteArray cipher;
    // The ephemeral key must be exactly 32 bytes because that length is passed to OpenSSL as a
    // constant below.
    if (!fromBase64(sessionData.value("ephemeral"_L1).toString(), &ephemeral) || ephemeral.size() != 32
        || !fromBase64(sessionData.value("mac"_L1).toString(), &mac) || mac.isEmpty()
        || !fromBase64(sessionData.value("ciphertext"_L1).toString(), &cipher) || cipher.isEmpty())
        return R::failure(u"The backed-up key is malformed"_s);
    const Pkey theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u8(ephemeral), 32));
    // Combines our private key with the sender's one-time public key, giving the secret that
    // BackupEncryptor::encrypt had. A null peer key comes back as an empty array.
    const QByteArray shared = x25519Shared(m_key.get(), theirs.get());
    if (shared.isEmpty())
        return R::failure(u"The backed-up key cannot be decrypted"_s);
    const BackupKeys keys = backupKeys(shared);
    if (!constantTimeEquals(backupMac(keys.mac), mac))
        return R::failure(u"The backed-up key does not match this backup key"_s);
    QByteArray plain;
    WipeOnExit guard(plain);
    if (!aesCbc(false, keys, cipher, &plain))
        return R::failure(u"The backed-up key cannot be decrypted"_s);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return R::failure(u"The backed-up key is not JSON"_s);
    return doc.object();
}

BackupEncryptor::BackupEncryptor(const QString &publicKey)
{
    QByteArray raw;
    if (fromBase64(publicKey, &raw) && raw.size() == kKeyBytes)
        m_recipient
            = Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u8(raw), size_t(raw.size())));
    // Stays false for text that is not base64, a key of the wrong length or one OpenSSL refuses;
    // encrypt then returns an empty object.
    m_valid = m_recipient != nullptr;
}

QJsonObject BackupEncryptor::encrypt(const QJsonObject &session) const
{
    if (!m_valid)
        return {};
    // A new key pair for each call gives each session its own AES key and IV. Only the public half
    // is sent, so reading the result takes the backup's private key.
    QByteArray ephemeralPrivate = randomBytes(kKeyBytes);
    const Pkey ephemeral = x25519Private(ephemeralPrivate);
    // OpenSSL holds its own copy by now, so the raw bytes are no longer needed.
    wipe(ephemeralPrivate);
    const QByteArray ephemeralPublic = x25519Public(ephemeral.get());
    const QByteArray shared = x25519Shared(ephemeral.get(), m_recipient.get());
    if (ephemeralPublic.isEmpty() || shared.isEmpty())
        return {};
    const BackupKeys keys = backupKeys(shared);
    QByteArray plain = QJsonDocument(session).toJson(QJsonDocument::Compact);
    WipeOnExit guard(plain);
    QByteArray cipher;
    if (!aesCbc(true, keys, plain, &cipher))
        return {};
    return { { u"ephemeral"_s, unpadded(ephemeralPublic) }, { u"ciphertext"_s, unpadded(cipher) },
        { u"mac"_s, unpadded(backupMac(keys.mac)) } };
}

} // namespace quillo::matrix::crypto
