// Secure backup through the chat client against the fake homeserver: set up on one device,
// restored on a second device of the same user, which then reads history from before it
// existed; wrong codes and passphrases are refused with the user's text and change nothing.
#include "client/ChatClient.h"
#include "client/CryptoStart.h"
#include "matrix/crypto/RecoveryKey.h"
#include "matrix/crypto/Secure.h"
#include "support/Answer.h"
#include "support/ChatDevice.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quillo::client;
using quillo::test::answerOf;
using quillo::test::ChatDevice;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::kSlowMs;
namespace crypto = quillo::matrix::crypto;

namespace {

// Every refused code or passphrase below must give exactly this text, whatever made it fail, so
// the user sees one message for a mistyped, shortened or foreign key.
const QString kNoMatch = "That recovery key or phrase didn't match. Check for typos and try again.";

QString encryptedRoom(FakeHomeserver &hs, const FakeAccount &owner)
{
    // Encryption is part of the initial state, so the room is encrypted before anyone can send
    // into it; no plain message can slip in first.
    return hs.createRoom(owner,
        { { "preset", "private_chat" },
            { "initial_state",
                QJsonArray { QJsonObject { { "type", "m.room.encryption" }, { "state_key", "" },
                    { "content", QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" } } } } } } });
}

// Asks the server, not the client, how many keys the backup holds. Any status but 200 gives -1,
// which keeps "no backup readable" apart from a backup with 0 keys, and lets a wait for >= 1
// simply poll on.
int backedUpCount(FakeHomeserver &hs, const FakeAccount &who)
{
    const auto r = hs.request("GET", "/_matrix/client/v3/room_keys/version", who.accessToken);
    return r.status == 200 ? r.body.value("count").toInt() : -1;
}

} // namespace

class TestChatClientBackup : public QObject {
    Q_OBJECT
private slots:
    void setUpOnOneDeviceRestoreOnAnother();
    void passphraseOfAnotherClient();
};

// Device A sets up the backup, sends one message and stops; device B then logs in as the same user
// and must go from an undecryptable message to a readable one by the code alone. The order
// matters: B has to join after the message was sent, or it could have received the key directly.
void TestChatClientBackup::setUpOnOneDeviceRestoreOnAnother()
{
    FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    const FakeAccount alice = hs.createUser("alice");
    const QString roomId = encryptedRoom(hs, alice);

    ChatDevice a;
    QVERIFY(a.start(hs, alice));
    const SecurityStatus fresh = a.status();
    QVERIFY(fresh.cryptoReady && fresh.needsSetup && !fresh.hasRecovery && !fresh.keyBackupActive);

    // The outer check is that an answer came at all, the inner one that it was a success; the
    // result must not be read before the first has passed.
    const auto setup = answerOf<quillo::matrix::Result<QString>>(
        [&](auto done) { a.chat->setupSecureBackup(FakeHomeserver::defaultPassword(), done); });
    QVERIFY(setup);
    QVERIFY2(setup->ok(), qPrintable(setup->error ? setup->error->message() : QString()));
    const QString code = setup->value;
    QVERIFY(crypto::decodeRecoveryKey(code).ok());
    // Verification may show up only after setup has answered, so it is polled; the remaining flags
    // are then read from one snapshot.
    QTRY_VERIFY_WITH_TIMEOUT(a.status().thisDeviceVerified, kSlowMs);
    const SecurityStatus ready = a.status();
    QVERIFY(ready.hasRecovery && ready.crossSigningReady && ready.keyBackupActive);
    QVERIFY(!ready.needsSetup && !ready.needsRecovery);

    // A message whose key goes to the backup.
    a.chat->client()->send(roomId, "m.room.message", { { "msgtype", "m.text" }, { "body", "before B" } });
    // The key reaches the backup separately from the send, so wait until the server counts it.
    // Stopping A earlier could leave B with nothing to restore.
    QTRY_VERIFY_WITH_TIMEOUT(backedUpCount(hs, alice) >= 1, kSlowMs);
    // A is away: B can only get the key from the backup, not by asking A.
    a.chat->stopChat();

    ChatDevice b;
    QVERIFY(b.start(hs, hs.login("alice")));
    // Waiting for "UTD" proves that the event has reached B and can't be read yet, so a later
    // change of text is due to the restore.
    QTRY_COMPARE_WITH_TIMEOUT(b.firstMessage(roomId), QString("UTD"), kSlowMs);
    const SecurityStatus locked = b.status();
    QVERIFY(locked.hasRecovery && locked.needsRecovery && !locked.thisDeviceVerified);

    // Wrong input: the user's text, and nothing changes.
    const QString otherCode = crypto::encodeRecoveryKey(crypto::randomBytes(32));
    // Without the spaces, index 10 counts characters of the code itself. Both 'a' and 'b' belong
    // to the base58 alphabet, so the result still looks like a key and differs in one character
    // only.
    QString badParity = QString(code).remove(' ');
    badParity[10] = badParity[10] == 'a' ? 'b' : 'a';
    // In turn: a well-formed key that belongs to nothing here, one changed character, text that is
    // no key, and a code cut short.
    for (const QString &wrong : { otherCode, badParity, QString("not my code"), code.left(20) }) {
        const auto r = b.restore(wrong);
        QVERIFY(r && !r->ok());
        QCOMPARE(r->error->error, kNoMatch);
        QVERIFY(!b.chat->secretStorageKey(QString()));
    }
    // Input of nothing but whitespace counts as empty and gets its own text, not the mismatch one.
    const auto empty = b.restore("  \n ");
    QVERIFY(empty && !empty->ok());
    QCOMPARE(empty->error->error, QString("Enter your recovery key or phrase."));
    QVERIFY(!b.status().thisDeviceVerified);
    QCOMPARE(b.firstMessage(roomId), QString("UTD"));

    // The right code, pasted with its groups broken over lines.
    const auto restored = b.restore("  " + QString(code).replace(' ', "\n") + "\n");
    QVERIFY(restored);
    QVERIFY2(restored->ok(), qPrintable(restored->error ? restored->error->message() : QString()));
    QTRY_COMPARE_WITH_TIMEOUT(b.firstMessage(roomId), QString("before B"), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(b.timelines.contains(roomId), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(b.status().thisDeviceVerified, kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(b.status().keyBackupActive, kSlowMs);

    // Regenerating replaces the key: the old code opens nothing any more.
    QVERIFY(a.start(hs, alice));
    const auto again = answerOf<quillo::matrix::Result<QString>>(
        [&](auto done) { a.chat->setupSecureBackup(FakeHomeserver::defaultPassword(), done); });
    QVERIFY(again && again->ok());
    QVERIFY(again->value != code);
    // B has already restored with this code once; that earlier success must not let it pass now.
    const auto old = b.restore(code);
    QVERIFY(old && !old->ok());
    QCOMPARE(old->error->error, kNoMatch);
    const auto fresh2 = b.restore(again->value);
    QVERIFY(fresh2 && fresh2->ok());
}

void TestChatClientBackup::passphraseOfAnotherClient()
{
    FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    const FakeAccount alice = hs.createUser("alice");
    // Secret storage made elsewhere from a passphrase.
    crypto::PassphraseInfo info;
    // Salt and iteration count must equal those in the description below, because the client
    // derives the key again from that record; any difference would give another key and fail the
    // check.
    info.salt = "pepper";
    info.iterations = 1000;
    const QByteArray key = *crypto::deriveKeyFromPassphrase("my long passphrase", info);
    // The iv and mac let a client test a candidate key without the key itself being stored on the
    // server.
    const auto check = crypto::SecretCipher::keyCheck(key);
    const QString base = "/_matrix/client/v3/user/"
        + QString::fromLatin1(QUrl::toPercentEncoding(alice.userId)) + "/account_data/";
    QJsonObject description { { "algorithm", "m.secret_storage.v1.aes-hmac-sha2" }, { "iv", check.iv },
        { "mac", check.mac },
        { "passphrase",
            QJsonObject { { "algorithm", "m.pbkdf2" }, { "salt", "pepper" }, { "iterations", 1000 } } } };
    QCOMPARE(hs.request("PUT", base + "m.secret_storage.key.k1", alice.accessToken, description).status, 200);
    // The id "k1" here must match the end of the event type written just before, or the default
    // would point to no description.
    QCOMPARE(hs.request("PUT", base + "m.secret_storage.default_key", alice.accessToken, { { "key", "k1" } })
                 .status,
        200);

    ChatDevice a;
    QVERIFY(a.start(hs, alice));
    // One added character and one changed capital: the passphrase is compared exactly, without
    // folding case.
    for (const QString &wrong : { QString("my long passphrase!"), QString("My long passphrase") }) {
        const auto r = a.restore(wrong);
        QVERIFY(r && !r->ok());
        QCOMPARE(r->error->error, kNoMatch);
    }
    // Spaces around the passphrase are dropped while those inside stay, so this derives from "my
    // long passphrase", the same input as above.
    const auto ok = a.restore("  my long passphrase  ");
    QVERIFY(ok && ok->ok());
    QCOMPARE(*a.chat->secretStorageKey("k1"), key);

    // A record that would keep this device busy for hours is refused at once.
    a.chat->setCachedSecretStorageKey(QString(), QByteArray());
    // Only the iteration count changes, from 1000 to 1e12, a billion times the work; the
    // passphrase typed next is the one that has just succeeded, so the refusal comes from this
    // record.
    description["passphrase"]
        = QJsonObject { { "algorithm", "m.pbkdf2" }, { "salt", "pepper" }, { "iterations", 1e12 } };
    QCOMPARE(hs.request("PUT", base + "m.secret_storage.key.k1", alice.accessToken, description).status, 200);
    const auto hostile = a.restore("my long passphrase");
    QVERIFY(hostile && !hostile->ok());
    QCOMPARE(hostile->error->error, kNoMatch);
    // The earlier success had cached a key under this id, which is why the cache is cleared before
    // the attempt; a refusal must not fill it again.
    QVERIFY(!a.chat->secretStorageKey("k1"));
}

QTEST_GUILESS_MAIN(TestChatClientBackup)
#include "tst_chatclient_backup.moc"
