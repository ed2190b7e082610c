// The emoji comparison without a server: the emoji of SAS bytes, the SAS and MAC derivation
// checked against OpenSSL, and two verifications talking through a channel the test can tamper
// with.
#include "matrix/crypto/Account.h"
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/Sas.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/crypto/engine/SasVerification.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <openssl/evp.h>
#include <openssl/kdf.h>

using namespace quillo::matrix::crypto;
using Phase = SasVerification::Phase;

namespace {

// One device of a test user: its account keys, a store and a device list that knows the peer.
struct Side {
    // Members are initialised in declaration order, so the store must be open before the tracker
    // takes its raw pointer. The device ID doubles as the store prefix, which gives "AAA" and
    // "BBB" separate files in one folder.
    Side(const QString &dir, const QString &user, const QString &device)
        : account(Account::create())
        , store(std::move(
              *CryptoStore::open(CryptoStoreLocation::of(dir, device), user, device, QByteArray(32, 'k'))))
        , tracker(nullptr, store.get(), user, device)
        , userId(user)
        , deviceId(device)
    {
    }
    Account account;
    std::unique_ptr<CryptoStore> store;
    DeviceTracker tracker;
    QString userId;
    QString deviceId;
    // Declared last so that it is destroyed first, while the tracker its context points to still
    // exists.
    std::unique_ptr<SasVerification> flow;
};

using Tamper = std::function<void(const QString &type, QJsonObject &content)>;

} // namespace

class TstCryptoSas : public QObject {
    Q_OBJECT
private slots:
    void emojiOfSasBytes_data();
    void emojiOfSasBytes();
    void derivationMatchesHkdf();
    void bothSidesSeeTheSameEmojiAndFinish();
    void faultsCancelWithTheirCode_data();
    void faultsCancelWithTheirCode();

private:
    // Two sides that know each other's device, connected so that `tamper` sees every message.
    void connectSides(Side &a, Side &b, Tamper tamper);
    // Shared by all tests of the run. Later tests and data rows reopen the stores of earlier ones,
    // which works because user, device and pickle key are the same each time.
    QTemporaryDir m_dir;
};

// Seven emoji take 7 x 6 = 42 bits of the 48 given. In the last row the final byte 3f is 00111111:
// its top two bits finish the seventh index, still 0, and the six ones after them must change
// nothing.
void TstCryptoSas::emojiOfSasBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("zeros") << QByteArray(6, '\0') << QStringList(7, "Dog");
    QTest::newRow("ones") << QByteArray(6, '\xff') << QStringList(7, "Pin");
    // 000001 000010 000011 000100 000101 000110 000111 | 000000
    QTest::newRow("counting") << QByteArray::fromHex(
        "0420c414 61c0") << QStringList { "Cat", "Lion", "Horse", "Unicorn", "Pig", "Elephant", "Rabbit" };
    // Only the first 42 bits count.
    QTest::newRow("last bits ignored") << QByteArray::fromHex("00000000003f") << QStringList(7, "Dog");
}

void TstCryptoSas::emojiOfSasBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    QStringList got;
    for (const SasEmoji &e : sasEmoji(bytes))
        got.append(e.name);
    QCOMPARE(got, names);
    // A six-bit index runs from 0 to 63, so the table needs exactly 64 entries.
    QCOMPARE(sasEmojiTable().size(), 64);
    QCOMPARE(sasEmojiTable().at(53).symbol, QString::fromUtf8("✈️"));
    // Five bytes hold 40 bits, two short of seven emoji; the answer is an empty list, not a
    // shorter one.
    QVERIFY(sasEmoji(QByteArray(5, '\0')).isEmpty());
}

void TstCryptoSas::derivationMatchesHkdf()
{
    Sas alice;
    Sas bob;
    QVERIFY(alice.setTheirKey(bob.publicKey()));
    QVERIFY(bob.setTheirKey(alice.publicKey()));
    // A refused key must leave the agreed secret as it was, or the comparison of generated bytes
    // below would fail.
    QVERIFY(!alice.setTheirKey("not a key"));

    // Both sides must build this text identically, with the same party first, since HKDF gives
    // equal bytes only for an equal secret and equal info.
    const QByteArray info
        = sasInfo({ "@a:x", "A", alice.publicKey() }, { "@b:x", "B", bob.publicKey() }, "txn");
    QCOMPARE(QString::fromUtf8(info),
        "MATRIX_KEY_VERIFICATION_SAS|@a:x|A|" + alice.publicKey() + "|@b:x|B|" + bob.publicKey() + "|txn");
    QCOMPARE(alice.generateBytes(info, 6), bob.generateBytes(info, 6));

    // hkdf-hmac-sha256.v2: an HMAC-SHA-256 key from HKDF over the shared secret, and the MAC
    // in unpadded base64. Recomputed here with OpenSSL from the same 32 HKDF bytes.
    const QByteArray macInfo = sasMacInfo("@a:x", "A", "@b:x", "B", "txn", "ed25519:A");
    // Unlike the SAS info, the parts are joined without separators.
    QCOMPARE(QString::fromUtf8(macInfo), QString("MATRIX_KEY_VERIFICATION_MAC@a:xA@b:xBtxned25519:A"));
    // The key is taken from alice alone, yet bob's MAC is held against the same expected value, so
    // both must derive the same 32 bytes.
    const QByteArray macKey = alice.generateBytes(macInfo, 32);
    const QString expected = toBase64(hmacSha256(macKey, "some key"));
    QCOMPARE(alice.calculateMac("some key", macInfo), expected);
    QCOMPARE(bob.calculateMac("some key", macInfo), expected);
    // A 32-byte MAC is 43 characters in unpadded base64; padding would add one '='.
    QVERIFY(!expected.contains('='));

    // The commitment hashes the key text directly followed by the JSON text.
    QCOMPARE(sasCommitment("key", "{}"), toBase64(sha256("key{}")));
}

// Both device lists are filled before either flow is made. Side a owns the request and doesn't yet
// know the peer's device, while b is told it from the start.
void TstCryptoSas::connectSides(Side &a, Side &b, Tamper tamper)
{
    for (auto [self, peer] : { std::pair { &a, &b }, std::pair { &b, &a } }) {
        StoredDevice d { peer->userId, peer->deviceId, peer->account.identityKeys().curve25519,
            peer->account.identityKeys().ed25519, {} };
        self->store->replaceDevices(peer->userId, { d });
    }
    const auto make = [tamper](Side &self, Side &peer, bool ours) {
        VerificationContext ctx;
        ctx.userId = self.userId;
        ctx.deviceId = self.deviceId;
        ctx.ed25519 = self.account.identityKeys().ed25519;
        ctx.devices = &self.tracker;
        // The peer is captured as a pointer and its flow looked up on delivery, because b has no
        // flow yet when the sender of a is made.
        Side *to = &peer;
        ctx.send = [to, tamper](const QString &type, const QJsonObject &content, const QStringList &) {
            // Tampering works on a copy, so the sending side still believes it sent the untouched
            // content.
            QJsonObject sent = content;
            if (tamper)
                tamper(type, sent);
            // Delivered later, as the server would.
            QTimer::singleShot(0, [to, type, sent] {
                if (to->flow)
                    to->flow->handle(type, sent);
            });
        };
        self.flow = std::make_unique<SasVerification>(
            ctx, "txn1", peer.userId, ours ? QString() : peer.deviceId, ours, 60000);
    };
    make(a, b, true);
    make(b, a, false);
}

void TstCryptoSas::bothSidesSeeTheSameEmojiAndFinish()
{
    Side a(m_dir.path(), "@a:x", "AAA");
    Side b(m_dir.path(), "@b:x", "BBB");
    connectSides(a, b, {});
    // The request itself isn't sent through the channel: b's flow is built as the receiving end,
    // and accepting it is what moves a to Ready.
    b.flow->accept();
    QTRY_COMPARE(a.flow->phase(), Phase::Ready);
    // The flow of a was made with an empty device ID, so this value can only have come from b's
    // message.
    QCOMPARE(a.flow->otherDeviceId(), QString("BBB"));
    a.flow->startSas();
    QTRY_VERIFY(!a.flow->emoji().isEmpty() && !b.flow->emoji().isEmpty());
    QCOMPARE(a.flow->emoji().size(), 7);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(a.flow->emoji()[i].name, b.flow->emoji()[i].name);
    a.flow->confirm();
    // Runs the event loop so that the messages of a's confirmation reach b. Without it the next
    // check would pass before b had received anything.
    QTest::qWait(50);
    QCOMPARE(b.flow->phase(), Phase::Started); // waits for its own user
    b.flow->confirm();
    QTRY_COMPARE(a.flow->phase(), Phase::Done);
    QTRY_COMPARE(b.flow->phase(), Phase::Done);
    QCOMPARE(a.flow->verifiedDeviceKey(), b.account.identityKeys().ed25519);
    QCOMPARE(b.flow->verifiedDeviceKey(), a.account.identityKeys().ed25519);
}

// Each row names the message type to alter, the field to overwrite and the cancel code both sides
// must end with. The altered start is one b receives, the altered accept one a receives, so
// refusals are tested in both directions.
void TstCryptoSas::faultsCancelWithTheirCode_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("code");
    // The accepter's key is swapped in transit: it no longer matches its commitment.
    QTest::newRow("key") << "m.key.verification.key"
                         << "key"
                         << "m.mismatched_commitment";
    QTest::newRow("mac") << "m.key.verification.mac"
                         << "keys"
                         << "m.key_mismatch";
    QTest::newRow("method") << "m.key.verification.start"
                            << "method"
                            << "m.unknown_method";
    QTest::newRow("mac algorithm") << "m.key.verification.accept"
                                   << "message_authentication_code"
                                   << "m.unknown_method";
}

void TstCryptoSas::faultsCancelWithTheirCode()
{
    QFETCH(QString, type);
    QFETCH(QString, field);
    QFETCH(QString, code);
    Side a(m_dir.path(), "@a:x", "AAA");
    Side b(m_dir.path(), "@b:x", "BBB");
    Sas stranger;
    int keys = 0;
    connectSides(a, b, [&](const QString &t, QJsonObject &content) {
        if (t != type)
            return;
        // The second key message is the accepter's (the starter sends first).
        if (field == "key" && ++keys != 2)
            return;
        // The replacement key is a valid one from another Sas, so the commitment is what catches
        // it and not the parsing of the key.
        content.insert(field, field == "key" ? stranger.publicKey() : QString("tampered"));
    });
    b.flow->accept();
    QTRY_COMPARE(a.flow->phase(), Phase::Ready);
    a.flow->startSas();
    // The "mac" row gets as far as emoji on both sides, as its message follows the confirmation.
    // The other rows stop earlier, when a flow is no longer pending.
    QTRY_VERIFY((!a.flow->emoji().isEmpty() && !b.flow->emoji().isEmpty()) || !a.flow->isPending()
        || !b.flow->isPending());
    // In rows that were already cancelled, confirming must not replace the cancel code compared
    // below.
    a.flow->confirm();
    b.flow->confirm();
    QTRY_COMPARE(a.flow->phase(), Phase::Cancelled);
    QTRY_COMPARE(b.flow->phase(), Phase::Cancelled);
    QCOMPARE(a.flow->cancelCode(), code);
    QCOMPARE(b.flow->cancelCode(), code);
    QVERIFY(a.flow->verifiedDeviceKey().isEmpty());
}

QTEST_GUILESS_MAIN(TstCryptoSas)
#include "tst_crypto_sas.moc"
