// Canonical JSON, base64, signatures and encrypted attachments.
#include "matrix/crypto/Account.h"
#include "matrix/crypto/Attachment.h"
#include "matrix/crypto/CanonicalJson.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/Signing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace quillo::matrix::crypto;

// Covers the byte-level rules that signing and attachments rest on. The slots ending in _data fill
// the table for the slot of the same name, which then runs once per row; the remaining slots make
// fresh random keys and check properties rather than fixed output.
class TstCryptoPrimitives : public QObject
{
    Q_OBJECT
private slots:
    void canonicalJson_data();
    void canonicalJson();
    void base64Decoding_data();
    void base64Decoding();
    void signatureCoversCanonicalFormOnly();
    void tamperedObjectFailsVerification();
    void attachmentRoundTrip();
    void attachmentFormat();
    void attachmentRejected_data();
    void attachmentRejected();
};

void TstCryptoPrimitives::canonicalJson_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // Examples from the Matrix appendix on canonical JSON, plus the sorting corner cases.
    QTest::newRow("empty") << QByteArray("{}") << QByteArray("{}");
    // Insignificant white space is dropped, while the string contents stay as they are.
    QTest::newRow("sorted, no spaces")
        << QByteArray(R"({"one": 1, "two": "Two"})") << QByteArray(R"({"one":1,"two":"Two"})");
    QTest::newRow("nested")
        << QByteArray(R"({"b": "2", "a": "1"})") << QByteArray(R"({"a":"1","b":"2"})");
    // Sorting must reach objects inside arrays, as with "address" before "medium", but the array
    // itself keeps its order: the email entry stays first.
    QTest::newRow("deep") << QByteArray(R"({"auth":{"success":true,"mxid":"@john.doe:example.com","profile":{"display_name":"John Doe","three_pids":[{"medium":"email","address":"john.doe@example.org"},{"medium":"msisdn","address":"123456789"}]}}})")
                          << QByteArray(R"({"auth":{"mxid":"@john.doe:example.com","profile":{"display_name":"John Doe","three_pids":[{"address":"john.doe@example.org","medium":"email"},{"address":"123456789","medium":"msisdn"}]},"success":true}})");
    QTest::newRow("raw utf-8") << QByteArray(R"({"a": "日本語"})")
                               << QByteArray("{\"a\":\"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\"}");
    // Both keys start with byte e6, so the second byte decides: 97 sorts before 9c.
    QTest::newRow("utf-8 key order")
        << QByteArray(R"({"日": 1, "本": 2})")
        << QByteArray("{\"\xe6\x97\xa5\":1,\"\xe6\x9c\xac\":2}");
    // U+1F600 sorts after U+FFFD in UTF-8 bytes but before it in UTF-16 units.
    QTest::newRow("astral key after BMP key")
        << QByteArray("{\"\xf0\x9f\x98\x80\": 1, \"\xef\xbf\xbd\": 2}")
        << QByteArray("{\"\xef\xbf\xbd\":2,\"\xf0\x9f\x98\x80\":1}");
    QTest::newRow("escapes") << QByteArray(R"({"a": "\u0000\n\"\\\u001f/"})")
                             << QByteArray(R"({"a":"\u0000\n\"\\\u001f/"})");
    // Numbers are written as plain integers: -0 loses its sign and 1e3 becomes 1000.
    // 9007199254740991 is 2^53 - 1, the largest integer canonical JSON permits, and must not turn
    // into exponent form.
    QTest::newRow("numbers") << QByteArray(R"({"a": -0, "b": 1e3, "c": 9007199254740991, "d": null})")
                             << QByteArray(R"({"a":0,"b":1000,"c":9007199254740991,"d":null})");
}

void TstCryptoPrimitives::canonicalJson()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // The full name is needed because the test slot canonicalJson() hides the free function of
    // that name inside this class.
    QCOMPARE(quillo::matrix::crypto::canonicalJson(QJsonDocument::fromJson(input).object()),
             expected);
}

void TstCryptoPrimitives::base64Decoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");
    // Seven characters carry 42 bits: five whole bytes and two spare bits. Matrix writes base64
    // without padding, but the padded form in the next row must give the same bytes.
    QTest::newRow("unpadded") << "Zm9vYmE" << true << QByteArray("fooba");
    QTest::newRow("padded") << "Zm9vYmE=" << true << QByteArray("fooba");
    // The characters stand for 62, 63 and 60, so the bits 111110 111111 111100 give fb ff and two
    // spare zero bits.
    QTest::newRow("url-safe") << "-_8" << true << QByteArray("\xfb\xff", 2);
    // Qt's default decoder skips characters it does not know, which would turn this into different
    // bytes without notice. fromBase64() has to report failure instead.
    QTest::newRow("garbage") << "Zm9v*mE" << false << QByteArray();
    QTest::newRow("non-latin") << "Zm9v日" << false << QByteArray();
}

void TstCryptoPrimitives::base64Decoding()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    QByteArray out;
    // The buffer is only compared for valid input; what it holds after a failure is not part of
    // the contract.
    QCOMPARE(fromBase64(text, &out), valid);
    if (valid)
        QCOMPARE(out, bytes);
}

void TstCryptoPrimitives::signatureCoversCanonicalFormOnly()
{
    const Account account = Account::create();
    const QString ed = account.identityKeys().ed25519;
    // `unsigned` is present when signing as well, so the signer and the verifier must both leave
    // it out. If only one did, the first check below would fail.
    QJsonObject object{{"b", 1}, {"a", "x"}, {"unsigned", QJsonObject{{"age", 5}}}};
    const QJsonObject signedObject = signJson(account, object, "@a:hs", "DEV");
    QVERIFY(verifyJsonSignature(signedObject, "@a:hs", "ed25519:DEV", ed));

    // Servers add `unsigned` data and other signatures; neither breaks ours.
    QJsonObject relayed = signedObject;
    relayed.insert("unsigned", QJsonObject{{"age", 99}});
    QJsonObject sigs = relayed.value("signatures").toObject();
    // The added signature "abc" is not a real one. Verification must look only at the user and key
    // id it was asked about.
    sigs.insert("@other:hs", QJsonObject{{"ed25519:X", "abc"}});
    relayed.insert("signatures", sigs);
    QVERIFY(verifyJsonSignature(relayed, "@a:hs", "ed25519:DEV", ed));

    // Wrong key id, user or signing key.
    QVERIFY(!verifyJsonSignature(signedObject, "@a:hs", "ed25519:OTHER", ed));
    QVERIFY(!verifyJsonSignature(signedObject, "@b:hs", "ed25519:DEV", ed));
    QVERIFY(!verifyJsonSignature(signedObject, "@a:hs", "ed25519:DEV",
                                 Account::create().identityKeys().ed25519));
}

void TstCryptoPrimitives::tamperedObjectFailsVerification()
{
    const Account account = Account::create();
    QJsonObject keys = account.deviceKeys("@a:hs", "DEV");
    QVERIFY(verifyJsonSignature(keys, "@a:hs", "ed25519:DEV", account.identityKeys().ed25519));
    QCOMPARE(keys.value("keys").toObject().value("curve25519:DEV").toString(),
             account.identityKeys().curve25519);

    // A server swapping in another curve key must be caught.
    QJsonObject tampered = keys;
    // Qt returns nested objects by value, so the changed copy has to be inserted again at each
    // level.
    QJsonObject k = tampered.value("keys").toObject();
    // The replacement is a genuine curve key from another account. It is well formed, so only the
    // signature can reveal the swap.
    k.insert("curve25519:DEV", Account::create().identityKeys().curve25519);
    tampered.insert("keys", k);
    QVERIFY(!verifyJsonSignature(tampered, "@a:hs", "ed25519:DEV", account.identityKeys().ed25519));

    // Garbage signatures and keys are refused, never crash.
    QVERIFY(!verifyEd25519("not a key", "msg", "sig"));
    // 200 letters are valid base64 for 150 bytes, while an Ed25519 signature has 64. The length
    // must be checked after decoding.
    QVERIFY(!verifyEd25519(account.identityKeys().ed25519, "msg", QString(200, 'A')));
    QVERIFY(!verifyEd25519(account.identityKeys().ed25519, "msg", ""));
}

void TstCryptoPrimitives::attachmentRoundTrip()
{
    // The sizes cover empty input, both sides of the 16-byte AES block and one mebibyte.
    for (const int size : {0, 1, 15, 16, 17, 1 << 20}) {
        const QByteArray plain = randomBytes(size);
        const EncryptedAttachment enc = encryptAttachment(plain);
        // Counter mode adds no padding, so even 0, 1 and 17 bytes keep their length.
        QCOMPARE(enc.ciphertext.size(), plain.size());
        // A one-byte ciphertext equals its plaintext once in 256 runs; only judge longer ones.
        if (size >= 15)
            QVERIFY(enc.ciphertext != plain);
        const auto dec = decryptAttachment(enc.ciphertext, enc.file);
        QVERIFY2(dec.ok(), qPrintable(dec.error()));
        QCOMPARE(*dec, plain);
    }
}

void TstCryptoPrimitives::attachmentFormat()
{
    // Encrypt the same text twice, so that the differences checked at the end can only come from
    // the random key and iv.
    const EncryptedAttachment a = encryptAttachment("hello");
    const EncryptedAttachment b = encryptAttachment("hello");
    QCOMPARE(a.file.value("v").toString(), "v2");
    const QJsonObject key = a.file.value("key").toObject();
    QCOMPARE(key.value("alg").toString(), "A256CTR");
    QCOMPARE(key.value("kty").toString(), "oct");
    QCOMPARE(key.value("ext").toBool(), true);
    // The extra parentheses stop the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(key.value("key_ops").toArray(), (QJsonArray{"encrypt", "decrypt"}));
    QByteArray k, iv, hash;
    QVERIFY(fromBase64(key.value("k").toString(), &k));
    QCOMPARE(k.size(), 32);
    QVERIFY(!key.value("k").toString().contains('=')); // unpadded
    QVERIFY(fromBase64(a.file.value("iv").toString(), &iv));
    QCOMPARE(iv.size(), 16);
    QCOMPARE(iv.right(8), QByteArray(8, '\0')); // the counter half starts at zero
    QVERIFY(fromBase64(a.file.value("hashes").toObject().value("sha256").toString(), &hash));
    // The hash covers the ciphertext, so a download can be checked before it is decrypted.
    QCOMPARE(hash, sha256(a.ciphertext));
    // Fresh key and counter block every time.
    QVERIFY(a.file.value("key").toObject().value("k") != b.file.value("key").toObject().value("k"));
    QVERIFY(a.file.value("iv") != b.file.value("iv"));
    QVERIFY(a.ciphertext != b.ciphertext);
}

void TstCryptoPrimitives::attachmentRejected_data()
{
    // Each row replaces one member of the file description or flips a ciphertext bit. An empty
    // field name leaves the description alone.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("flipCiphertext");
    QTest::newRow("flipped ciphertext byte") << "" << QJsonValue() << true;
    QTest::newRow("version v1") << "v" << QJsonValue("v1") << false;
    // A default QJsonValue is null, not undefined, so this row keeps "v" in the object with a null
    // value.
    QTest::newRow("no version") << "v" << QJsonValue() << false;
    QTest::newRow("no hash") << "hashes" << QJsonValue(QJsonObject{}) << false;
    // The hash is well formed but belongs to other data, so it has to be compared and not merely
    // be present.
    QTest::newRow("other hash") << "hashes"
                                << QJsonValue(QJsonObject{{"sha256", toBase64(sha256("x"))}})
                                << false;
    // Eight bytes decode without trouble, but the counter block must be 16 long.
    QTest::newRow("short iv") << "iv" << QJsonValue(toBase64(QByteArray(8, 'a'))) << false;
    QTest::newRow("bad key") << "key" << QJsonValue(QJsonObject{{"kty", "oct"}, {"alg", "A256CTR"}, {"k", "abc"}}) << false;
    QTest::newRow("other algorithm")
        << "key" << QJsonValue(QJsonObject{{"kty", "oct"}, {"alg", "A128CTR"}}) << false;
}

void TstCryptoPrimitives::attachmentRejected()
{
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);
    QFETCH(bool, flipCiphertext);
    EncryptedAttachment enc = encryptAttachment("secret bytes");
    // The text has 12 bytes, so index 3 exists, and flipping the lowest bit changes the byte
    // whatever its value. Counter mode alone would decrypt this without complaint; the hash is
    // what catches it.
    if (flipCiphertext)
        enc.ciphertext[3] = char(enc.ciphertext[3] ^ 1);
    if (!field.isEmpty()) {
        if (value.isUndefined())
            enc.file.remove(field);
        else
            enc.file.insert(field, value);
    }
    const auto dec = decryptAttachment(enc.ciphertext, enc.file);
    QVERIFY(!dec.ok());
    // Only the presence of an error text is required; the wording may change without breaking this
    // test.
    QVERIFY(!dec.error().isEmpty());
}

QTEST_GUILESS_MAIN(TstCryptoPrimitives)
#include "tst_crypto_primitives.moc"
