// Recovery key text, passphrase keys, secret encryption and backup encryption. The fixed
// vectors were made with independent implementations (Python's big integers and
// "cryptography" package following the Matrix formats; the backup one was also opened by the
// Rust SDK's BackupDecryptionKey), so a fault shared by our encoder and decoder still shows.
#include "matrix/crypto/RecoveryKey.h"
#include "matrix/crypto/Secure.h"

#include <QJsonDocument>
#include <QTest>

using namespace quillo::matrix::crypto;
using namespace Qt::StringLiterals;

namespace {

// Returns count bytes that rise by one from the given start: counting(0, 32) is 00 to 1f and
// counting(16, 16) is 10 to 1f. The vectors below depend on these exact bytes.
QByteArray counting(int from, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(char(from + i));
    return out;
}

// The recovery key text for counting(0, 32). It is a fixed expected value, so regenerating it with
// our own encoder would make the check circular.
const QString kCode = u"EsSz ykH7 LCZx 7Cae cmKD wcmY JRXi Ybtu 8iQ3 t8Ez nRwK pUY1"_s;

} // namespace

// Vector tests pin the exact output for known keys, and round-trip tests with random keys cover
// the rest of the range. Rejection tests change one input at a time from a case that works, so
// each refusal points to one rule. Slots share no state beyond the constants above.
class TstCryptoRecovery : public QObject {
    Q_OBJECT
private slots:
    void recoveryKeyVector();
    void recoveryKeyRoundTrips();
    void recoveryKeyRejected_data();
    void recoveryKeyRejected();
    void base58LeadingZeros();
    void passphraseVectors_data();
    void passphraseVectors();
    void passphraseLimits_data();
    void passphraseLimits();
    void secretVector();
    void secretRejectsWrongKeyAndTampering();
    void keyCheck();
    void backupVector();
    void backupRoundTripAndWrongKey();
};

void TstCryptoRecovery::recoveryKeyVector()
{
    const QByteArray key = counting(0, 32);
    QCOMPARE(encodeRecoveryKey(key), kCode);
    // White space anywhere, as pasted from a password manager.
    for (const QString &text : { kCode, QString(kCode).remove(u' '), u"  \n"_s + kCode + u"\t\n"_s,
             QString(kCode).replace(u" "_s, u"\n  "_s) }) {
        const auto decoded = decodeRecoveryKey(text);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        QCOMPARE(*decoded, key);
    }
}

void TstCryptoRecovery::recoveryKeyRoundTrips()
{
    for (int i = 0; i < 50; ++i) {
        const QByteArray key = randomBytes(32);
        const QString text = encodeRecoveryKey(key);
        // 48 characters in groups of four.
        QCOMPARE(text.size(), 48 + 11);
        for (const QString &group : text.split(u' '))
            QCOMPARE(group.size(), 4);
        QCOMPARE(*decodeRecoveryKey(text), key);
    }
}

void TstCryptoRecovery::recoveryKeyRejected_data()
{
    QTest::addColumn<QByteArray>("bytes"); // encoded as base58 unless empty
    QTest::addColumn<QString>("text"); // used when bytes are empty
    QTest::addColumn<QString>("error");

    // Appends the XOR of all bytes, so that the XOR of the whole is zero. For 8b 01 and the key 00
    // to 1f the key bytes cancel out, leaving 8b ^ 01 = 8a as parity.
    auto withParity = [](QByteArray b) {
        char p = 0;
        for (const char c : b)
            p ^= c;
        return b.append(p);
    };
    const QByteArray key = counting(0, 32);
    QByteArray badParity = withParity(QByteArray("\x8b\x01") + key);
    // Index 34 is the parity byte itself, after two prefix bytes and 32 key bytes. Prefix, key and
    // length stay correct, so only the parity check can fail.
    badParity[34] = char(badParity.at(34) ^ 1);
    QTest::newRow("parity") << badParity << QString() << u"Incorrect parity"_s;
    // The parity is computed over the changed prefix and is therefore right. Without that the row
    // would stop at the parity error and never reach the prefix check.
    QTest::newRow("prefix") << withParity(QByteArray("\x8b\x02") + key) << QString() << u"Incorrect prefix"_s;
    QTest::newRow("short") << withParity(QByteArray("\x8b\x01") + key.left(31)) << QString()
                           << u"Incorrect length"_s;
    QTest::newRow("long") << withParity(QByteArray("\x8b\x01") + key + "x") << QString()
                          << u"Incorrect length"_s;
    // Parity is checked before the prefix, the prefix before the length.
    QTest::newRow("prefix and length")
        << withParity(QByteArray("\x8c\x01") + key.left(5)) << QString() << u"Incorrect prefix"_s;
    QTest::newRow("not base58: 0") << QByteArray() << u"EsSz ykH0"_s << u"Not a recovery key"_s;
    QTest::newRow("not base58: l") << QByteArray() << u"lEsSz"_s << u"Not a recovery key"_s;
    QTest::newRow("passphrase") << QByteArray() << u"correct horse battery staple!"_s
                                << u"Not a recovery key"_s;
    // Only white space, so nothing is left to decode. base58Decode() accepts an empty string, but
    // a recovery key must not be empty.
    QTest::newRow("empty") << QByteArray() << u"   "_s << u"Not a recovery key"_s;
    QTest::newRow("non-latin") << QByteArray() << u"EsSzé"_s << u"Not a recovery key"_s;
}

void TstCryptoRecovery::recoveryKeyRejected()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, error);
    // Encode the raw bytes with base58Encode(), because encodeRecoveryKey() takes just the key and
    // would add a correct prefix and parity.
    const auto decoded = decodeRecoveryKey(bytes.isEmpty() ? text : base58Encode(bytes));
    QVERIFY(!decoded.ok());
    QCOMPARE(decoded.error(), error);
}

void TstCryptoRecovery::base58LeadingZeros()
{
    // The explicit length is needed: the literal begins with zero bytes, and without it the array
    // would end at the first.
    const QByteArray bytes("\0\0\x01\xff", 4);
    // Each leading zero byte becomes a "1", since the number alone would lose them. The rest is
    // 01ff = 511 = 8 * 58 + 47, and digits 8 and 47 are "9" and "p".
    QCOMPARE(base58Encode(bytes), u"119p"_s);
    QCOMPARE(*base58Decode(u"119p"_s), bytes);
    QCOMPARE(*base58Decode(QString()), QByteArray());
}

void TstCryptoRecovery::passphraseVectors_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("hex");
    // PBKDF2-HMAC-SHA512's published first vector, and a UTF-8 passphrase (Python's hashlib).
    QTest::newRow("published") << u"password"_s << u"salt"_s << 1 << 512
                               << QByteArray(
                                      "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252"
                                      "c02d470a285a0501bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce");
    // The passphrase must be hashed as UTF-8, where "ä" takes two bytes; a Latin-1 conversion
    // would give another key. This row also asks for 256 bits where the first asks for 512, so the
    // output length must follow the record.
    QTest::newRow("utf-8") << u"pässword"_s << u"salty"_s << 1000 << 256
                           << QByteArray("633828b35ebeea95f2c0a12cb3c1eba3c0af488ab98e3cf34b4477cad7065b1d");
}

void TstCryptoRecovery::passphraseVectors()
{
    QFETCH(QString, passphrase);
    QFETCH(QString, salt);
    QFETCH(int, iterations);
    QFETCH(int, bits);
    QFETCH(QByteArray, hex);
    // The fields are set by hand, so this test covers the derivation alone; reading a record is
    // covered by passphraseLimits().
    PassphraseInfo info;
    info.salt = salt;
    info.iterations = iterations;
    info.bits = bits;
    const auto key = deriveKeyFromPassphrase(passphrase, info);
    QVERIFY2(key.ok(), qPrintable(key.error()));
    QCOMPARE(key->toHex(), hex);
}

void TstCryptoRecovery::passphraseLimits_data()
{
    QTest::addColumn<QByteArray>("record");
    // The two flags separate the stages: readable is what fromJson() accepts, derivable what
    // deriveKeyFromPassphrase() agrees to compute. A well-formed record with unreasonable numbers
    // passes the first and fails the second.
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("derivable");
    QTest::newRow("usual") << QByteArray(R"({"algorithm":"m.pbkdf2","salt":"s","iterations":10})") << true
                           << true;
    QTest::newRow("bits absent mean 256")
        << QByteArray(R"({"algorithm":"m.pbkdf2","salt":"s","iterations":10})") << true << true;
    QTest::newRow("other algorithm") << QByteArray(R"({"algorithm":"m.scrypt","salt":"s","iterations":10})")
                                     << false << false;
    QTest::newRow("no salt") << QByteArray(R"({"algorithm":"m.pbkdf2","iterations":10})") << false << false;
    // A number given as text is not converted; the record counts as unreadable.
    QTest::newRow("iterations as text")
        << QByteArray(R"({"algorithm":"m.pbkdf2","salt":"s","iterations":"10"})") << false << false;
    // A hostile account could otherwise make this device spin for hours or allocate gigabytes.
    QTest::newRow("huge iterations") << QByteArray(R"({"algorithm":"m.pbkdf2","salt":"s","iterations":1e12})")
                                     << true << false;
    // A billion bits would be a key of 125 million bytes.
    QTest::newRow("huge bits") << QByteArray(
        R"({"algorithm":"m.pbkdf2","salt":"s","iterations":10,"bits":1e9})")
                               << true << false;
    // 255 bits is not a whole number of bytes, so no key of that length can be returned.
    QTest::newRow("odd bits") << QByteArray(
        R"({"algorithm":"m.pbkdf2","salt":"s","iterations":10,"bits":255})")
                              << true << false;
    QTest::newRow("negative bits") << QByteArray(
        R"({"algorithm":"m.pbkdf2","salt":"s","iterations":10,"bits":-256})")
                                   << true << false;
}

void TstCryptoRecovery::passphraseLimits()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, readable);
    QFETCH(bool, derivable);
    const auto info = PassphraseInfo::fromJson(QJsonDocument::fromJson(record).object());
    QCOMPARE(info.has_value(), readable);
    // An unreadable record leaves nothing to derive from, so such rows end here.
    if (!info)
        return;
    const auto key = deriveKeyFromPassphrase(u"pass"_s, *info);
    QCOMPARE(key.ok(), derivable);
    if (key.ok())
        QCOMPARE(key->size(), int(info->bits / 8));
}

void TstCryptoRecovery::secretVector()
{
    const QByteArray key = counting(0, 32);
    QByteArray iv = counting(16, 16);
    // Clears the top bit of the low half of the counter block, as the format demands. Byte 8 is 18
    // here, so the mask leaves it unchanged and the expected iv is still 10 to 1f.
    iv[8] = char(iv.at(8) & 0x7f);
    const EncryptedSecret secret
        = SecretCipher::encrypt(key, u"m.cross_signing.master"_s, "c2VjcmV0IHNlZWQ", iv);
    QCOMPARE(secret.iv, u"EBJSZrSGTqdAATqaPW2sKy=="_s);
    // The 15 characters of plaintext give 15 bytes of ciphertext. The secret is encrypted as the
    // text it is, although it looks like base64.
    QCOMPARE(secret.ciphertext, u"P6Dimsr3P7NLBWLjUPsI"_s);
    QCOMPARE(secret.mac, u"rOyBu+YC4czvj2hbOdi22VmfsgclsRc6Q17EKs1FT/P="_s);
    const auto plain = SecretCipher::decrypt(key, u"m.cross_signing.master"_s, secret);
    QVERIFY2(plain.ok(), qPrintable(plain.error()));
    QCOMPARE(*plain, QByteArray("c2VjcmV0IHNlZWQ"));
    // A random iv keeps bit 63 clear.
    for (int i = 0; i < 20; ++i) {
        QByteArray random;
        QVERIFY(fromBase64(SecretCipher::encrypt(key, u"x"_s, "y").iv, &random));
        QCOMPARE(random.size(), 16);
        QCOMPARE(random.at(8) & 0x80, 0);
    }
}

void TstCryptoRecovery::secretRejectsWrongKeyAndTampering()
{
    const QByteArray key = randomBytes(32);
    const EncryptedSecret secret = SecretCipher::encrypt(key, u"m.megolm_backup.v1"_s, "backup key");
    QVERIFY(!SecretCipher::decrypt(randomBytes(32), u"m.megolm_backup.v1"_s, secret).ok());
    // The name is part of the key: a secret cannot be passed off as another.
    QVERIFY(!SecretCipher::decrypt(key, u"m.cross_signing.master"_s, secret).ok());
    EncryptedSecret altered = secret;
    QByteArray cipher;
    QVERIFY(fromBase64(altered.ciphertext, &cipher));
    // Only the ciphertext changes while the old MAC stays, so decryption must notice the mismatch
    // instead of returning altered text.
    cipher[0] = char(cipher.at(0) ^ 1);
    altered.ciphertext = QString::fromLatin1(cipher.toBase64());
    QVERIFY(!SecretCipher::decrypt(key, u"m.megolm_backup.v1"_s, altered).ok());
    // Begin again from the intact secret, so that the unreadable iv is the only thing wrong.
    EncryptedSecret junk = secret;
    junk.iv = u"not base64!"_s;
    QVERIFY(!SecretCipher::decrypt(key, u"m.megolm_backup.v1"_s, junk).ok());
    // The iv has the wrong type and the other fields are missing. fromJson() must return nothing
    // rather than a half-filled secret.
    QVERIFY(!EncryptedSecret::fromJson(QJsonObject { { u"iv"_s, 1 } }));
}

void TstCryptoRecovery::keyCheck()
{
    const QByteArray key = counting(0, 32);
    QByteArray iv = counting(16, 16);
    iv[8] = char(iv.at(8) & 0x7f);
    const EncryptedSecret check = SecretCipher::keyCheck(key, iv);
    QCOMPARE(check.mac, u"nrMWSgMXBpO1lS9nLEL08Saa+XuAn1pdQ0B7gSgsrQQ="_s);
    // A key description stores only the iv and the MAC of the check. checkKey() can work out the
    // rest from the key, which lets a wrong key be noticed before any secret is opened.
    const QJsonObject description { { u"algorithm"_s, u"m.secret_storage.v1.aes-hmac-sha2"_s },
        { u"iv"_s, check.iv }, { u"mac"_s, check.mac } };
    QVERIFY(SecretCipher::checkKey(key, description));
    QVERIFY(!SecretCipher::checkKey(randomBytes(32), description));
    // Unpadded fields, as some clients write them.
    QJsonObject unpadded = description;
    // A 32-byte MAC ends in one "=" and a 16-byte iv in two, hence the different counts. Comparing
    // the MACs as text would fail here, so the decoded bytes must count.
    unpadded[u"mac"_s] = check.mac.chopped(1);
    unpadded[u"iv"_s] = check.iv.chopped(2);
    QVERIFY(SecretCipher::checkKey(key, unpadded));
    // Without a check nothing can be told apart: no key passes.
    QVERIFY(
        !SecretCipher::checkKey(key, QJsonObject { { u"algorithm"_s, description.value(u"algorithm"_s) } }));
}

void TstCryptoRecovery::backupVector()
{
    QByteArray priv;
    QVERIFY(fromBase64(u"ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoM="_s, &priv));
    // The public key is derived from the private one, so comparing it below checks the key import
    // before any decryption is tried.
    auto key = BackupKey::fromPrivateKey(priv);
    QVERIFY2(key.ok(), qPrintable(key.error()));
    QCOMPARE((*key)->publicKey(), u"fZwkMWU5glwYluV/KBl3Rnk85gy+461H2p0HuF+lXio"_s);
    const QJsonObject data { { u"ephemeral"_s, u"TVuribBzPZ2Nzs8E8yHJC3Ybd2WmvbK92/rT56vfH2Y"_s },
        { u"ciphertext"_s,
            u"Gu5T7QIhjItFLa8wKwabM30rA0wuOyzAyI2gLJLRpPypwV/FSRcKwCfxjCiIYaxv97MxtdBUrdLkkcbnv8TL0XWu2Wxua0+"
            "gV3qW6Bd81fCRDj0j79V1HZNiigu7PNWw6T+C1mcB/xGuO9O0k4nQm8Rjc+aHcnayhbEYO933P0TgJONi8aJ4utgJlG/"
            "voN6tQT/6fL+HGQHdRA7w5otipQ"_s },
        { u"mac"_s, u"2QOQP6EbyS0"_s } };
    const auto session = (*key)->decrypt(data);
    QVERIFY2(session.ok(), qPrintable(session.error()));
    QCOMPARE(session->value(u"session_key"_s).toString(), u"AQID"_s);
    QCOMPARE(session->value(u"sender_claimed_keys"_s).toObject().value(u"ed25519"_s).toString(), u"def"_s);
    // The replacement has the length of the real MAC and is valid base64, so it has to be refused
    // by comparison and not by its form.
    QJsonObject badMac = data;
    badMac[u"mac"_s] = u"CSrEpH9C7Mk"_s;
    QVERIFY(!(*key)->decrypt(badMac).ok());
    // One byte short: a Curve25519 private key must have exactly 32.
    QVERIFY(!BackupKey::fromPrivateKey(priv.left(31)).ok());
}

void TstCryptoRecovery::backupRoundTripAndWrongKey()
{
    // A default-constructed key is a new random one; `other` below relies on that to be a
    // different key.
    const BackupKey key;
    // The encryptor gets only the public key, so whoever writes to the backup needs no means of
    // reading it.
    BackupEncryptor encryptor(key.publicKey());
    QVERIFY(encryptor.valid());
    const QJsonObject session { { u"session_key"_s, u"secret session"_s }, { u"sender_key"_s, u"k"_s } };
    const QJsonObject data = encryptor.encrypt(session);
    QCOMPARE(*key.decrypt(data), session);
    const BackupKey other;
    QVERIFY(!other.decrypt(data).ok());
    // The ciphertext and MAC are missing, which must give an error and not an empty session.
    QVERIFY(!key.decrypt(QJsonObject { { u"ephemeral"_s, u"x"_s } }).ok());
    QVERIFY(!BackupEncryptor(u"not a key"_s).valid());
    // An encryptor without a usable key returns an empty object instead of an error. Callers have
    // to check valid() or the result before uploading it.
    QVERIFY(BackupEncryptor(u"not a key"_s).encrypt(session).isEmpty());
}

QTEST_GUILESS_MAIN(TstCryptoRecovery)
#include "tst_crypto_recovery.moc"
