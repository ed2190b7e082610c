// Secure backup in the engine against the fake homeserver: secret storage of the cross-signing
// and backup keys, batched backup uploads, the trust check of a backup version, and a second
// device restoring keys from before it existed.
#include "BareEngine.h"
#include "RogueDevice.h"
#include "matrix/crypto/GroupSession.h"
#include "matrix/crypto/RecoveryKey.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/engine/CrossSigning.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/crypto/engine/KeyBackup.h"
#include "matrix/crypto/engine/SecretStorage.h"
#include "support/Answer.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quillo::test;
using namespace quillo::matrix;
using namespace quillo::matrix::crypto;

namespace {

const QString kRoom = "!room:localhost";
template <typename T> using MResult = quillo::matrix::Result<T>;

// An empty optional means that no answer came, and it counts as a failure just like an error does.
// Only a real error has a message to log.
bool ok(const std::optional<VoidResult> &r)
{
    if (r && !r->ok())
        qWarning() << r->error->message();
    return r && r->ok();
}

// Asks for the current backup version and reads its key count. A failed request gives -1, so that
// a missing version cannot pass for an empty backup with count 0.
int backedUpCount(FakeHomeserver &hs, const FakeAccount &who)
{
    const FakeReply r = hs.request("GET", "/_matrix/client/v3/room_keys/version", who.accessToken);
    return r.status == 200 ? r.body.value("count").toInt() : -1;
}

} // namespace

// Each test runs against a new homeserver, a new folder and a new alice, so backup versions and
// key counts start afresh. The engines are locals of the test functions and are gone before
// cleanup() destroys the server they refer to.
class TstCryptoBackup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondDeviceRestoresHistory();
    void wrongKeyChangesNothing();
    void uploadsAreBatched();
    void foreignVersionIsNotTrusted();
    void largeRestoreSkipsBadEntries();

private:
    // Device A of alice with cross-signing and secure backup set up under `key`.
    std::unique_ptr<BareEngine> setUpFirstDevice(const QByteArray &key);

    std::unique_ptr<FakeHomeserver> m_hs;
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeAccount m_alice;
};

void TstCryptoBackup::init()
{
    m_hs = std::make_unique<FakeHomeserver>();
    QVERIFY2(m_hs->start(), qPrintable(m_hs->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    m_alice = m_hs->createUser("alice");
}

void TstCryptoBackup::cleanup()
{
    m_hs.reset();
    m_dir.reset();
}

// Cross-signing is set up before secret storage, so that its private keys exist when the secrets
// are stored. On return the engine also has an active backup version, which the tests build on. A
// failure gives nullptr, because QVERIFY cannot be used in a function that returns a value; each
// caller checks for it.
std::unique_ptr<BareEngine> TstCryptoBackup::setUpFirstDevice(const QByteArray &key)
{
    auto a = std::make_unique<BareEngine>(*m_hs, m_alice, m_dir->path());
    if (!a->start())
        return nullptr;
    CryptoEngine &engine = a->engine();
    // The key is captured by value because the provider is kept by the engine after this function
    // returns. It ignores the key id it is asked for and offers the same key for any of them.
    engine.setSecretKeyProvider([key](const QString &) { return std::optional<QByteArray>(key); });
    if (!ok(answerOf<VoidResult>([&](auto done) {
            engine.bootstrapCrossSigning(FakeHomeserver::defaultPassword(), false, done);
        })))
        return nullptr;
    if (!ok(answerOf<VoidResult>([&](auto done) { engine.bootstrapSecretStorage(key, done); })))
        return nullptr;
    return a;
}

// Follows one room key from bob to device A, into the backup and out again on device B. The same
// event is decrypted on B before and after the restore, so the change can be put down to the
// backup.
void TstCryptoBackup::secondDeviceRestoresHistory()
{
    const QByteArray key = randomBytes(32);
    auto a = setUpFirstDevice(key);
    QVERIFY(a);
    KeyBackup &backupA = *a->engine().keyBackup();
    QVERIFY(!backupA.activeVersion().isEmpty());
    // The first number is the batch size and the second the delay in milliseconds. With a delay of
    // 0 a single key is uploaded without waiting for 199 more.
    backupA.setBatching(200, 0);

    // The account data holds the default key with its check, and the secrets under it.
    const auto info = answerOf<MResult<SecretStorageKeyInfo>>(
        [&](auto done) { a->engine().secretStorage()->defaultKey(done); });
    QVERIFY(info && info->ok());
    QVERIFY(SecretCipher::checkKey(key, info->value.description));
    QVERIFY(!SecretCipher::checkKey(randomBytes(32), info->value.description));

    // Bob's room key reaches A and is backed up.
    RogueDevice bob(*m_hs, m_hs->createUser("bob"));
    QCOMPARE(bob.upload(), 200);
    // Room members are set before the refresh so that bob is among the tracked users. His device
    // is then known by the time his room key arrives.
    a->engine().setRoomMembers(kRoom, { m_alice.userId, bob.account().userId }, {});
    QVERIFY(a->refreshDevices());
    bob.newGroupSession();
    a->deliver({ bob.olmEvent(a->party(), "m.room_key", bob.roomKey(kRoom)) });
    const QJsonObject old = bob.groupEvent(kRoom, "$old", "from before B existed");
    QVERIFY(a->engine().decrypt(kRoom, old).ok);
    QTRY_COMPARE_WITH_TIMEOUT(backedUpCount(*m_hs, m_alice), 1, kSlowMs);
    // The server counts the key as soon as it stores it, which can be before A has handled the
    // reply. Waiting for the pending count as well makes sure that A has finished the upload.
    QTRY_COMPARE_WITH_TIMEOUT(a->engine().store()->pendingBackupCount(), 0, kSlowMs);

    // Device B of the same user, created afterwards, unlocks with the same key.
    BareEngine b(*m_hs, m_hs->login("alice"), m_dir->path());
    // B uses the same folder as A, but its login gives it a device id of its own, and the store
    // location is made from both.
    QVERIFY(b.start());
    CryptoEngine &engine = b.engine();
    engine.setRoomMembers(kRoom, { m_alice.userId, bob.account().userId }, {});
    QVERIFY(b.refreshDevices());
    // B knows the room's members and their devices by now, so what it lacks is the room key
    // itself. Without this check the later success would not prove that the restore did anything.
    QVERIFY(!engine.decrypt(kRoom, old).ok);
    QVERIFY(!engine.isThisDeviceVerified());
    engine.setSecretKeyProvider([key](const QString &) { return std::optional<QByteArray>(key); });
    QVERIFY(ok(answerOf<VoidResult>([&](auto done) { engine.crossSignFromSecretStorage(done); })));
    QVERIFY(engine.crossSigning()->hasPrivateKeys());
    QCOMPARE(engine.crossSigning()->masterPublicKey(), a->engine().crossSigning()->masterPublicKey());
    // Polled rather than checked once, because the device may count as verified only some time
    // after the callback has reported success.
    QTRY_VERIFY_WITH_TIMEOUT(engine.isThisDeviceVerified(), kSlowMs);
    QVERIFY(ok(answerOf<VoidResult>([&](auto done) { engine.loadBackupKeyFromSecretStorage(done); })));
    QCOMPARE(engine.keyBackup()->privateKey()->publicKey(), backupA.privateKey()->publicKey());
    // The answer has two layers: ok() says that the check could be carried out, and the value says
    // whether the version is trusted and in use. Both have to hold before the restore.
    const auto enabled
        = answerOf<MResult<bool>>([&](auto done) { engine.keyBackup()->checkAndEnable(done); });
    QVERIFY(enabled && enabled->ok() && enabled->value);

    // Created before restore() so that no signal is missed. One signal is expected for the one
    // imported key, with the room id as its first argument.
    QSignalSpy restored(&engine, &EncryptionSeam::roomKeyReceived);
    const auto count
        = answerOf<MResult<KeyBackup::RestoreCount>>([&](auto done) { engine.keyBackup()->restore(done); });
    QVERIFY(count && count->ok());
    QCOMPARE(count->value.total, 1);
    QCOMPARE(count->value.imported, 1);
    QCOMPARE(restored.count(), 1);
    QCOMPARE(restored.at(0).at(0).toString(), kRoom);
    const DecryptionResult r = engine.decrypt(kRoom, old);
    QVERIFY(r.ok);
    QCOMPARE(r.content.value("body").toString(), QString("from before B existed"));
    // Restored keys are not sent back to the backup they came from.
    QCOMPARE(engine.store()->pendingBackupCount(), 0);
    // Two restores asked for together share one run; a later one finds nothing new.
    std::optional<MResult<KeyBackup::RestoreCount>> first, second;
    QObject context;
    engine.keyBackup()->restore({ &context, [&](auto r) { first = r; } });
    engine.keyBackup()->restore({ &context, [&](auto r) { second = r; } });
    QTRY_VERIFY_WITH_TIMEOUT(first && second, kSlowMs);
    QVERIFY(first->ok() && second->ok());
    // The total counts the entries found in the backup, whether or not they are new to this
    // device, so both callers see 1. The number imported counts only what was added, which is why
    // the later run ends with 0.
    QCOMPARE(first->value.total, 1);
    QCOMPARE(second->value.total, 1);
    const auto again
        = answerOf<MResult<KeyBackup::RestoreCount>>([&](auto done) { engine.keyBackup()->restore(done); });
    QVERIFY(again && again->ok());
    QCOMPARE(again->value.imported, 0);
}

// Device B is offered a random key that does not open alice's secret storage. Every step that
// depends on it has to fail with an error and leave no private key behind, and the device must
// stay unverified.
void TstCryptoBackup::wrongKeyChangesNothing()
{
    auto a = setUpFirstDevice(randomBytes(32));
    QVERIFY(a);
    BareEngine b(*m_hs, m_hs->login("alice"), m_dir->path());
    QVERIFY(b.start());
    CryptoEngine &engine = b.engine();
    const QByteArray wrong = randomBytes(32);
    engine.setSecretKeyProvider([wrong](const QString &) { return std::optional<QByteArray>(wrong); });
    const auto info = answerOf<MResult<SecretStorageKeyInfo>>(
        [&](auto done) { engine.secretStorage()->defaultKey(done); });
    QVERIFY(info && info->ok());
    const auto matches
        = answerOf<bool>([&](auto done) { engine.secretStorage()->keyMatches(wrong, info->value, done); });
    // A wrong key is a regular answer of false here, not an error. Checking the optional first
    // keeps a missing answer from passing as a mismatch, and the checks below do the same for
    // their errors.
    QVERIFY(matches && !*matches);

    const auto cross = answerOf<VoidResult>([&](auto done) { engine.crossSignFromSecretStorage(done); });
    QVERIFY(cross && !cross->ok());
    QVERIFY(!engine.crossSigning()->hasPrivateKeys());
    const auto load = answerOf<VoidResult>([&](auto done) { engine.loadBackupKeyFromSecretStorage(done); });
    QVERIFY(load && !load->ok());
    QVERIFY(!engine.keyBackup()->privateKey());
    // No backup key has been loaded at this point, so the restore has nothing to decrypt with and
    // must report an error rather than a count of 0.
    const auto restore
        = answerOf<MResult<KeyBackup::RestoreCount>>([&](auto done) { engine.keyBackup()->restore(done); });
    QVERIFY(restore && !restore->ok());
    QVERIFY(!engine.isThisDeviceVerified());

    // Without any key on offer nothing is attempted either.
    engine.setSecretKeyProvider([](const QString &) { return std::optional<QByteArray>(); });
    const auto none = answerOf<VoidResult>([&](auto done) { engine.loadBackupKeyFromSecretStorage(done); });
    QVERIFY(none && !none->ok());
}

void TstCryptoBackup::uploadsAreBatched()
{
    auto a = setUpFirstDevice(randomBytes(32));
    QVERIFY(a);
    KeyBackup &backup = *a->engine().keyBackup();
    // A batch of four with a delay of one minute. The delay is far longer than the steps below
    // should take, so an upload seen here comes from the batch being full and not from the timer.
    backup.setBatching(4, 60000);
    QSignalSpy uploaded(&backup, &KeyBackup::uploaded);
    RogueDevice bob(*m_hs, m_hs->createUser("bob"));
    QCOMPARE(bob.upload(), 200);
    a->engine().setRoomMembers(kRoom, { m_alice.userId, bob.account().userId }, {});
    QVERIFY(a->refreshDevices());
    // Three keys wait for the (long) delay; the fourth fills a batch, which goes at once.
    for (int i = 0; i < 3; ++i) {
        bob.newGroupSession();
        a->deliver({ bob.olmEvent(a->party(), "m.room_key", bob.roomKey(kRoom)) });
    }
    // All three keys are still local: no upload was reported, the server holds 0 and the store
    // lists 3 as pending.
    QCOMPARE(uploaded.count(), 0);
    QCOMPARE(backedUpCount(*m_hs, m_alice), 0);
    QCOMPARE(a->engine().store()->pendingBackupCount(), 3);
    bob.newGroupSession();
    a->deliver({ bob.olmEvent(a->party(), "m.room_key", bob.roomKey(kRoom)) });
    QTRY_COMPARE_WITH_TIMEOUT(uploaded.count(), 1, kSlowMs);
    // A single signal that carries the number 4 shows that the keys went up together and not in
    // four separate requests.
    QCOMPARE(uploaded.at(0).at(0).toInt(), 4);
    QCOMPARE(backedUpCount(*m_hs, m_alice), 4);

    // A failed upload keeps the keys waiting and tries again.
    QVERIFY(m_hs->injectFault("/room_keys/keys", FakeHomeserver::Fault::ServerError, 1, 0, "PUT"));
    // The fault is in place before the delay drops to 0 and the next key arrives, so that key's
    // first upload is the one that fails. It applies to one request, so the retry gets through and
    // the count goes from 4 to 5.
    backup.setBatching(200, 0);
    bob.newGroupSession();
    a->deliver({ bob.olmEvent(a->party(), "m.room_key", bob.roomKey(kRoom)) });
    QTRY_COMPARE_WITH_TIMEOUT(a->engine().store()->pendingBackupCount(), 0, kSlowMs);
    QCOMPARE(backedUpCount(*m_hs, m_alice), 5);
}

// Puts three backup versions on the server that alice's keys did not sign and expects the engine
// to use none of them. A key that arrives afterwards must stay in the local store.
void TstCryptoBackup::foreignVersionIsNotTrusted()
{
    auto a = setUpFirstDevice(randomBytes(32));
    QVERIFY(a);
    KeyBackup &backup = *a->engine().keyBackup();
    backup.setBatching(200, 0);
    // Someone with the access token puts in a version of their own, unsigned or signed by a
    // key that is not ours.
    const BackupKey foreign;
    const QJsonObject unsignedData { { "public_key", foreign.publicKey() } };
    // A signing key made on the spot with no tie to alice's account. Its signature is filed under
    // her user id, so the user id alone proves nothing.
    const PkSigning stranger;
    const QJsonObject forged = stranger.signJson(unsignedData, m_alice.userId);
    // Takes the stranger's signature and files it under the name of alice's real device key. The
    // name then points to a key the engine knows, so only checking the signature itself can turn
    // it down.
    QJsonObject misnamed = unsignedData;
    misnamed["signatures"] = QJsonObject { { m_alice.userId,
        QJsonObject { { "ed25519:" + m_alice.deviceId,
            forged.value("signatures").toObject().value(m_alice.userId).toObject().begin().value() } } } };
    // Each request creates a newer version, which becomes the current one that the check looks at.
    // The first pass has to switch off the good version from the setup, and the later passes must
    // not switch anything back on.
    for (const QJsonObject &authData : { unsignedData, forged, misnamed }) {
        const FakeReply created = m_hs->request("POST", "/_matrix/client/v3/room_keys/version",
            m_alice.accessToken, { { "algorithm", KeyBackup::kAlgorithm }, { "auth_data", authData } });
        QCOMPARE(created.status, 200);
        const auto trusted = answerOf<MResult<bool>>([&](auto done) { backup.checkAndEnable(done); });
        QVERIFY(trusted && trusted->ok());
        QVERIFY(!trusted->value);
        QVERIFY(backup.activeVersion().isEmpty());
    }
    // New keys stay here rather than going to the stranger's backup.
    RogueDevice bob(*m_hs, m_hs->createUser("bob"));
    QCOMPARE(bob.upload(), 200);
    a->engine().setRoomMembers(kRoom, { m_alice.userId, bob.account().userId }, {});
    QVERIFY(a->refreshDevices());
    bob.newGroupSession();
    a->deliver({ bob.olmEvent(a->party(), "m.room_key", bob.roomKey(kRoom)) });
    // Asks for an upload right away, so the 0 below does not merely mean that a timer had yet to
    // run. The count is that of the last foreign version, the current one by now.
    backup.flushNow();
    QCOMPARE(backedUpCount(*m_hs, m_alice), 0);
    QVERIFY(a->engine().store()->pendingBackupCount() > 0);
}

// Fills the backup by hand with many good entries and four bad ones, then restores it on a second
// device. The bad ones must be skipped one by one without failing the restore or costing any good
// key.
void TstCryptoBackup::largeRestoreSkipsBadEntries()
{
    auto a = setUpFirstDevice(randomBytes(32));
    QVERIFY(a);
    const QString version = a->engine().keyBackup()->activeVersion();
    // Encrypting for the backup takes only its public key. Anyone who has that key can therefore
    // make entries that decrypt properly, so a successful decryption does not yet prove that the
    // content is right.
    const BackupEncryptor encryptor(a->engine().keyBackup()->privateKey()->publicKey());
    // 400 good keys and a few a hostile server could put beside them.
    auto plain = [](const QString &sessionKey) {
        return QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" }, { "sender_key", "c2VuZGVy" },
            { "session_key", sessionKey }, { "sender_claimed_keys", QJsonObject { { "ed25519", "ZWQ" } } },
            { "forwarding_curve25519_key_chain", QJsonArray() } };
    };
    auto entry = [](const QJsonObject &data) {
        return QJsonObject { { "first_message_index", 0 }, { "forwarded_count", 0 }, { "is_verified", false },
            { "session_data", data } };
    };
    QJsonObject sessions;
    for (int i = 0; i < 400; ++i) {
        const OutboundGroupSession out = OutboundGroupSession::create();
        // Exporting at index 0 gives a key that reads the session from its first message, in line
        // with the first_message_index of 0 in the entry. The map key is the true session id,
        // which is what sets these entries apart from the wrong-id one below.
        sessions.insert(out.id(),
            entry(encryptor.encrypt(plain(InboundGroupSession::create(out.sessionKey())->exportAt(0)))));
    }
    const OutboundGroupSession other = OutboundGroupSession::create();
    const QString otherKey = InboundGroupSession::create(other.sessionKey())->exportAt(0);
    // A sound entry in which only the mac is replaced, so the mac check is what has to reject it.
    QJsonObject badMac = encryptor.encrypt(plain(otherKey));
    badMac["mac"] = "AAAAAAAAAAA";
    sessions.insert("bad-mac", entry(badMac));
    sessions.insert("wrong-id", entry(encryptor.encrypt(plain(otherKey)))); // names another session
    // Fields of the wrong kind: text that is not base64 and a number where a string belongs.
    // Parsing has to give up on this entry and carry on with the next.
    sessions.insert("junk", entry(QJsonObject { { "ephemeral", "!!" }, { "ciphertext", 1 } }));
    // This one decrypts without trouble, but its content names an algorithm other than Megolm and
    // holds no session key.
    sessions.insert("other-algorithm", entry(encryptor.encrypt(QJsonObject { { "algorithm", "m.olm.v1" } })));
    // Written straight to the server under A's version, so none of these keys passes through A's
    // engine or its own checks.
    const FakeReply put
        = m_hs->request("PUT", "/_matrix/client/v3/room_keys/keys?version=" + version, m_alice.accessToken,
            { { "rooms", QJsonObject { { kRoom, QJsonObject { { "sessions", sessions } } } } } });
    QCOMPARE(put.status, 200);

    BareEngine b(*m_hs, m_hs->login("alice"), m_dir->path());
    QVERIFY(b.start());
    // The private key is handed over directly, which leaves secret storage out of this test.
    QVERIFY(b.engine().keyBackup()->setPrivateKey(a->engine().keyBackup()->privateKey()->privateKey()));
    QSignalSpy restored(&b.engine(), &EncryptionSeam::roomKeyReceived);
    const auto count = answerOf<MResult<KeyBackup::RestoreCount>>(
        [&](auto done) { b.engine().keyBackup()->restore(done); });
    QVERIFY(count && count->ok());
    // The total includes the bad entries, 400 + 4 = 404, while 400 are imported. The signal count
    // and the store must agree with the second number, so a skipped entry is neither announced nor
    // saved.
    QCOMPARE(count->value.total, 404);
    QCOMPARE(count->value.imported, 400);
    QCOMPARE(restored.count(), 400);
    QCOMPARE(b.engine().store()->inboundGroupSessionCount(), 400);

    // An engine that stops while a restore runs stops cleanly (the reader thread holds nothing
    // of it; the sanitizers would see a late touch).
    BareEngine c(*m_hs, m_hs->login("alice"), m_dir->path());
    QVERIFY(c.start());
    QVERIFY(c.engine().keyBackup()->setPrivateKey(a->engine().keyBackup()->privateKey()->privateKey()));
    QObject context;
    c.engine().keyBackup()->restore({ &context, [](auto) {} });
    // Waiting for the first signal makes sure that the restore is past its download and has begun
    // to import. With 400 keys to go through, stop() can then fall in the middle of the work.
    QSignalSpy first(&c.engine(), &EncryptionSeam::roomKeyReceived);
    QVERIFY(first.wait(kSlowMs));
    c.stop();
    // Lets events that are still queued run after the engine is gone, so that a late delivery to
    // it would show up inside this test.
    QCoreApplication::processEvents();
}

// The tests need an event loop for network replies and timers but no windows, so the variant
// without a GUI is enough. The moc file is included below because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TstCryptoBackup)
#include "tst_crypto_backup.moc"
