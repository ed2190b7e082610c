// Cross-signing bootstrap and emoji verification between two of our devices through the fake
// homeserver: self-verification, verification of another user (by to-device messages and in
// their encrypted room), and a mismatch.
#include "CryptoPeer.h"
#include "matrix/crypto/engine/CrossSigning.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/crypto/engine/Verifications.h"
#include "support/Waits.h"

#include <QDirIterator>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::test;
using namespace quillo::matrix;
using namespace quillo::matrix::crypto;
using Phase = SasVerification::Phase;

namespace {

// Starts the device and waits until its keys are on the server.
bool start(CryptoPeer &peer)
{
    if (!peer.start())
        return false;
    // The spy is attached after peer.start() has returned, and wait() counts signals that arrive
    // while it runs the event loop. The upload must therefore finish from that loop, not inside
    // peer.start().
    QSignalSpy uploaded(&peer.engine(), &CryptoEngine::keysUploaded);
    return uploaded.wait(kSlowMs);
}

bool bootstrap(CryptoPeer &peer, const QString &password, bool reset = false, QString *error = nullptr)
{
    // An empty optional means no answer yet, which keeps a timeout apart from an answer that
    // reports failure. The lambda writes to this local by reference, so the wait below has to
    // happen before the function returns.
    std::optional<VoidResult> result;
    QObject context;
    peer.engine().bootstrapCrossSigning(
        password, reset, Callback<VoidResult>(&context, [&](VoidResult r) { result = r; }));
    // A timeout returns false and leaves *error untouched, so false with an empty error text means
    // that no answer came in time.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kSlowMs))
        return false;
    if (!result->ok() && error)
        *error = result->error->message();
    return result->ok();
}

// Asks the server for these users' keys now, rather than at the next sync.
void refresh(CryptoPeer &peer, const QStringList &users)
{
    // The refresh is asynchronous and its answer is dropped here. Callers have to poll devices()
    // or masterKey() afterwards before they rely on the other side's keys.
    peer.engine().devices()->track(users);
    peer.engine().devices()->markChanged(users);
    peer.engine().devices()->refresh(Callback<bool>(nullptr, [](bool) {}));
}

QStringList names(const QList<SasEmoji> &emoji)
{
    // The names keep their order, so comparing two of these lists also fails when both sides show
    // the same emoji in a different sequence.
    QStringList out;
    for (const SasEmoji &e : emoji)
        out.append(e.name);
    return out;
}

// Every file of the folder holds none of these bytes.
bool nowhereOnDisk(const QString &folder, const QByteArray &secret)
{
    // The search is for the raw bytes. An empty secret would count as found in the first file that
    // can be read, so the caller checks the seed's length first.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(secret))
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs init() and cleanup() around each test slot, so each one gets a new server and an
// empty folder. The CryptoPeer objects are locals of the slots and are therefore destroyed before
// cleanup() takes the server and the folder away.
class TstCryptoVerification : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bootstrapPublishesKeysAndSignsThisDevice();
    void selfVerificationCrossSignsTheOtherDevice();
    void userVerificationSignsTheirIdentity();
    void mismatchCancelsBothSidesAndTrustsNothing();
    void inRoomVerificationSignsTheirIdentity();

private:
    // Two users with cross-signing who know each other's identity.
    bool meet(CryptoPeer &alice, CryptoPeer &bob);
    bool masterSignedBy(const CryptoPeer &signer, const QString &userId);
    // Runs a request from `from` to `to` up to the emoji; answers the two sides.
    std::pair<SasVerification *, SasVerification *> compare(CryptoPeer &from, CryptoPeer &to, bool self);

    std::unique_ptr<FakeHomeserver> m_hs;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstCryptoVerification::init()
{
    m_hs = std::make_unique<FakeHomeserver>();
    // When this check fails, Qt Test skips the test slot. m_dir is then still null, which the
    // reset() in cleanup() accepts.
    QVERIFY2(m_hs->start(), qPrintable(m_hs->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
}

void TstCryptoVerification::cleanup()
{
    m_hs.reset();
    m_dir.reset();
}

void TstCryptoVerification::bootstrapPublishesKeysAndSignsThisDevice()
{
    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    QVERIFY(start(alice));
    QVERIFY(!alice.engine().isCrossSigningReady());

    QVERIFY(bootstrap(alice, FakeHomeserver::defaultPassword()));
    const QString master = alice.engine().crossSigning()->masterPublicKey();
    QVERIFY(!master.isEmpty());
    const QString me = alice.account().userId;
    // The server is asked directly, so the checks below cover what was really published and not
    // the engine's own idea of it. The empty array asks for all devices of the user.
    const FakeReply query = m_hs->request("POST", "/_matrix/client/v3/keys/query",
        alice.account().accessToken, { { "device_keys", QJsonObject { { me, QJsonArray() } } } });
    QCOMPARE(query.body["master_keys"][me]["keys"].toObject().value("ed25519:" + master).toString(), master);
    QVERIFY(query.body["user_signing_keys"][me].isObject());
    // The two signatures under our own user id are the one the device makes with its own key and
    // the one from the self-signing key. A device that is not cross-signed would carry just the
    // first.
    QVERIFY(query.body["device_keys"][me][alice.account().deviceId]["signatures"][me].toObject().size() == 2);
    // The engine reads the published signature of this device back.
    QTRY_VERIFY_WITH_TIMEOUT(alice.engine().isThisDeviceVerified(), kSlowMs);
    QVERIFY(alice.engine().isCrossSigningReady());

    // Replacing the identity needs the password: a wrong one changes nothing.
    QString error;
    QVERIFY(!bootstrap(alice, "wrong password", true, &error));
    QVERIFY2(error.contains("M_FORBIDDEN"), qPrintable(error));
    // The refused reset must leave the old identity in use locally too, so the new keys may not
    // replace it before the server has accepted them.
    QCOMPARE(alice.engine().crossSigning()->masterPublicKey(), master);
    QVERIFY(bootstrap(alice, FakeHomeserver::defaultPassword(), true));
    QVERIFY(alice.engine().crossSigning()->masterPublicKey() != master);

    // The private keys survive a restart, and are nowhere on disk in the clear.
    const QString replaced = alice.engine().crossSigning()->masterPublicKey();
    // The seed is read while the engine runs, because the store is reached through it and alice is
    // stopped before the scan.
    const QByteArray seed = alice.engine().store()->secret("cross_signing.master");
    // An Ed25519 seed is 32 bytes long. The check also makes sure that the disk search below looks
    // for something.
    QCOMPARE(seed.size(), 32);
    alice.stop();
    QVERIFY(nowhereOnDisk(m_dir->path(), seed));
    // This is the peer's own start(), not the helper above, which would also wait for a key
    // upload. The master key compared next has to come from what the first run stored.
    QVERIFY(alice.start());
    QCOMPARE(alice.engine().crossSigning()->masterPublicKey(), replaced);
}

// Stops at the point where both sides show emoji and neither has confirmed, so each test decides
// how the comparison ends. Any step that fails or times out gives a pair of null pointers, which
// callers must check before use.
std::pair<SasVerification *, SasVerification *> TstCryptoVerification::compare(
    CryptoPeer &from, CryptoPeer &to, bool self)
{
    // The spy has to exist before the request is sent, or a quick arrival would go unseen.
    QSignalSpy incoming(to.engine().verifications(), &Verifications::requestReceived);
    SasVerification *ours = self ? from.engine().verifications()->requestSelf()
                                 : from.engine().verifications()->requestUser(to.account().userId);
    if (!ours || !incoming.wait(kSlowMs))
        return {};
    auto *theirs = incoming.first().first().value<SasVerification *>();
    // Makes sure the request is the one just sent, from this very device and not yet answered,
    // before accepting it.
    if (theirs->otherDeviceId() != from.account().deviceId || theirs->phase() != Phase::Requested)
        return {};
    theirs->accept();
    // The acceptance reaches the requesting side through the server, so startSas() has to wait
    // until that side is Ready too.
    if (!QTest::qWaitFor([&] { return ours->phase() == Phase::Ready; }, kSlowMs))
        return {};
    ours->startSas();
    // Each side can work out its emoji only once the other's key has arrived, so one may have them
    // before the other and both are waited for.
    if (!QTest::qWaitFor([&] { return !ours->emoji().isEmpty() && !theirs->emoji().isEmpty(); }, kSlowMs))
        return {};
    return { ours, theirs };
}

void TstCryptoVerification::selfVerificationCrossSignsTheOtherDevice()
{
    CryptoPeer laptop(*m_hs, m_hs->createUser("alice"), m_dir->path());
    QVERIFY(start(laptop));
    QVERIFY(bootstrap(laptop, FakeHomeserver::defaultPassword()));
    // Logging in again as the same user gives a second device of one account, so both peers
    // refresh the same user id below.
    CryptoPeer phone(*m_hs, m_hs->login("alice"), m_dir->path());
    QVERIFY(start(phone));
    const QString me = laptop.account().userId;
    refresh(phone, { me });
    refresh(laptop, { me });
    QTRY_VERIFY_WITH_TIMEOUT(!phone.engine().devices()->devices(me).isEmpty(), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(!laptop.engine().devices()->devices(me).isEmpty(), kSlowMs);
    QVERIFY(!phone.engine().isThisDeviceVerified());

    // The new phone asks; the laptop, which holds the keys, answers.
    auto [ours, theirs] = compare(phone, laptop, true);
    QVERIFY(ours && theirs);
    // The emoji form of SAS takes 42 bits of the shared secret, 6 for each emoji, which makes 7.
    QCOMPARE(ours->emoji().size(), 7);
    QCOMPARE(names(ours->emoji()), names(theirs->emoji()));
    QVERIFY(ours->isSelfVerification());
    ours->confirm();
    theirs->confirm();
    QTRY_COMPARE_WITH_TIMEOUT(ours->phase(), Phase::Done, kSlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(theirs->phase(), Phase::Done, kSlowMs);

    // The phone now trusts the account's identity and the laptop; the laptop signed the phone.
    QCOMPARE(ours->verifiedMasterKey(), laptop.engine().crossSigning()->masterPublicKey());
    QVERIFY(phone.engine().devices()->isVerified(me, laptop.account().deviceId));
    // The laptop's signature reaches the phone by way of the server, so this is polled, while the
    // phone's trust in the laptop above must hold as soon as it is Done.
    QTRY_VERIFY_WITH_TIMEOUT(phone.engine().isThisDeviceVerified(), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(laptop.engine().devices()->isCrossSigned(me, phone.account().deviceId), kSlowMs);
    QVERIFY(laptop.engine().devices()->isVerified(me, phone.account().deviceId));
}

void TstCryptoVerification::userVerificationSignsTheirIdentity()
{
    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    CryptoPeer bob(*m_hs, m_hs->createUser("bob"), m_dir->path());
    QVERIFY(start(alice));
    QVERIFY(start(bob));
    QVERIFY(bootstrap(alice, FakeHomeserver::defaultPassword()));
    QVERIFY(bootstrap(bob, FakeHomeserver::defaultPassword()));
    const QString a = alice.account().userId;
    const QString b = bob.account().userId;
    refresh(alice, { b });
    refresh(bob, { a });
    // Both users have bootstrapped, so the wait is for the master key, which is what gets signed
    // here. The mismatch test has no identities and waits for the devices instead.
    QTRY_VERIFY_WITH_TIMEOUT(!alice.engine().devices()->masterKey(b).isEmpty(), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(!bob.engine().devices()->masterKey(a).isEmpty(), kSlowMs);

    auto [ours, theirs] = compare(alice, bob, false);
    QVERIFY(ours && theirs);
    QCOMPARE(names(ours->emoji()), names(theirs->emoji()));
    // Showing matching emoji gives no trust by itself; that comes with the confirmations below.
    QVERIFY(!alice.engine().devices()->isVerified(b, bob.account().deviceId));
    // The answering side confirms first here, the reverse of the self-verification test, so both
    // orders are covered.
    theirs->confirm();
    ours->confirm();
    QTRY_COMPARE_WITH_TIMEOUT(ours->phase(), Phase::Done, kSlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(theirs->phase(), Phase::Done, kSlowMs);
    QVERIFY(alice.engine().devices()->isVerified(b, bob.account().deviceId));
    QVERIFY(bob.engine().devices()->isVerified(a, alice.account().deviceId));

    // Each signed the other's master key with its user-signing key.
    const QString aliceUsk
        = m_hs->request("POST", "/_matrix/client/v3/keys/query", alice.account().accessToken,
                  { { "device_keys", QJsonObject { { a, QJsonArray() } } } })
              .body["user_signing_keys"][a]["keys"]
              .toObject()
              .begin()
              ->toString();
    // The query is repeated on every try, because the upload of the signature may end after the
    // phase has turned to Done.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_hs->request("POST", "/_matrix/client/v3/keys/query", alice.account().accessToken,
                { { "device_keys", QJsonObject { { b, QJsonArray() } } } })
            .body["master_keys"][b]["signatures"][a]
            .toObject()
            .contains("ed25519:" + aliceUsk),
        kSlowMs);
}

void TstCryptoVerification::mismatchCancelsBothSidesAndTrustsNothing()
{
    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    CryptoPeer bob(*m_hs, m_hs->createUser("bob"), m_dir->path());
    QVERIFY(start(alice));
    QVERIFY(start(bob));
    const QString a = alice.account().userId;
    const QString b = bob.account().userId;
    refresh(alice, { b });
    refresh(bob, { a });
    QTRY_VERIFY_WITH_TIMEOUT(!alice.engine().devices()->devices(b).isEmpty(), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(!bob.engine().devices()->devices(a).isEmpty(), kSlowMs);

    auto [ours, theirs] = compare(alice, bob, false);
    QVERIFY(ours && theirs);
    ours->confirm(); // one side saw the same emoji, the other did not
    theirs->reportMismatch();
    // Bob's cancellation has to travel to Alice, so her side is polled. Bob raised it himself and
    // must be Cancelled by then, with the same code.
    QTRY_COMPARE_WITH_TIMEOUT(ours->phase(), Phase::Cancelled, kSlowMs);
    QCOMPARE(theirs->phase(), Phase::Cancelled);
    QCOMPARE(ours->cancelCode(), QString("m.mismatched_sas"));
    QCOMPARE(theirs->cancelCode(), QString("m.mismatched_sas"));
    // Alice had already confirmed, and that must not leave Bob's device verified after the
    // cancellation.
    QVERIFY(!alice.engine().devices()->isVerified(b, bob.account().deviceId));
    QVERIFY(!bob.engine().devices()->isVerified(a, alice.account().deviceId));
    // The store is checked as well, since a key left there could bring the trust back later.
    QVERIFY(bob.engine().store()->verifiedDeviceKey(a, alice.account().deviceId).isEmpty());
}

bool TstCryptoVerification::meet(CryptoPeer &alice, CryptoPeer &bob)
{
    // The conditions run from left to right, so both devices have their keys on the server before
    // either user bootstraps.
    if (!start(alice) || !start(bob) || !bootstrap(alice, FakeHomeserver::defaultPassword())
        || !bootstrap(bob, FakeHomeserver::defaultPassword()))
        return false;
    const QString a = alice.account().userId;
    const QString b = bob.account().userId;
    refresh(alice, { b });
    refresh(bob, { a });
    return QTest::qWaitFor([&] { return !alice.engine().devices()->masterKey(b).isEmpty(); }, kSlowMs)
        && QTest::qWaitFor([&] { return !bob.engine().devices()->masterKey(a).isEmpty(); }, kSlowMs);
}

bool TstCryptoVerification::masterSignedBy(const CryptoPeer &signer, const QString &userId)
{
    const QString me = signer.account().userId;
    const auto query = [&](const QString &who) {
        return m_hs->request("POST", "/_matrix/client/v3/keys/query", signer.account().accessToken,
            { { "device_keys", QJsonObject { { who, QJsonArray() } } } });
    };
    // The server gives a user-signing key to its owner alone, so the query uses the signer's
    // token. The key's public part is also its id, which is how the signature is found: "ed25519:"
    // followed by that key.
    const QString usk = query(me).body["user_signing_keys"][me]["keys"].toObject().begin()->toString();
    return !usk.isEmpty()
        && query(userId).body["master_keys"][userId]["signatures"][me].toObject().contains("ed25519:" + usk);
}

// The request is a message in their encrypted room and every step a room event referring to it;
// both end with the other's identity verified and signed.
void TstCryptoVerification::inRoomVerificationSignsTheirIdentity()
{
    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    CryptoPeer bob(*m_hs, m_hs->createUser("bob"), m_dir->path());
    QVERIFY(meet(alice, bob));
    const QString a = alice.account().userId;
    const QString b = bob.account().userId;
    const QString roomId = m_hs->createEncryptedDirect(alice.account(), bob.account());
    QVERIFY(!roomId.isEmpty());
    // Alice must see both members, herself and Bob, before she sends, because the request is
    // encrypted for the members she knows of.
    QTRY_VERIFY_WITH_TIMEOUT(alice.isJoined(roomId) && bob.isJoined(roomId)
            && alice.client().room(roomId)->state().members("join").size() == 2,
        kSlowMs);

    QSignalSpy incoming(bob.engine().verifications(), &Verifications::requestReceived);
    // The object is handed over later by the callback. A QPointer starts as null, which the wait
    // below tests, and becomes null again if the object is deleted.
    QPointer<SasVerification> ours;
    QString error;
    alice.engine().verifications()->requestInRoom(roomId, b,
        Callback<quillo::matrix::Result<SasVerification *>>(this, [&](quillo::matrix::Result<SasVerification *> r) {
            ours = r.value;
            if (!r.ok())
                error = r.error->message();
        }));
    QTRY_VERIFY2_WITH_TIMEOUT(ours, qPrintable(error), kSlowMs);
    QCOMPARE(ours->roomId(), roomId);
    // wait() reports new signals alone. Bob's may already have arrived while the wait for ours ran
    // the event loop, so one that is already recorded counts too.
    QVERIFY(incoming.wait(kSlowMs) || !incoming.isEmpty());
    auto *theirs = incoming.first().first().value<SasVerification *>();
    QCOMPARE(theirs->roomId(), roomId);
    QCOMPARE(theirs->transactionId(), ours->transactionId()); // the request event's id
    QCOMPARE(theirs->otherDeviceId(), alice.account().deviceId);
    // The request travelled encrypted, as the room is.
    const RoomEvent *request = bob.client().room(roomId)->timeline().find(ours->transactionId());
    QVERIFY(request && request->encrypted);
    QCOMPARE(request->content.value("msgtype").toString(), QString("m.key.verification.request"));

    theirs->accept();
    QTRY_COMPARE_WITH_TIMEOUT(ours->phase(), Phase::Ready, kSlowMs);
    // The request was addressed to a user, not a device, so Alice learns which of Bob's devices
    // she is dealing with from his acceptance.
    QCOMPARE(ours->otherDeviceId(), bob.account().deviceId);
    ours->startSas();
    QTRY_VERIFY_WITH_TIMEOUT(!ours->emoji().isEmpty() && !theirs->emoji().isEmpty(), kSlowMs);
    QCOMPARE(names(ours->emoji()), names(theirs->emoji()));
    ours->confirm();
    theirs->confirm();
    QTRY_COMPARE_WITH_TIMEOUT(ours->phase(), Phase::Done, kSlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(theirs->phase(), Phase::Done, kSlowMs);
    QVERIFY(alice.engine().devices()->isIdentityVerified(b));
    QVERIFY(bob.engine().devices()->isIdentityVerified(a));
    QTRY_VERIFY_WITH_TIMEOUT(masterSignedBy(alice, b), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(masterSignedBy(bob, a), kSlowMs);

    // Every step went into the room, referring to the request; no to-device message was needed.
    QStringList steps;
    // Bob's timeline is reduced to Alice's events that refer to the request, and each type to its
    // last part: "m.key.verification.start" becomes "start". Bob's own steps, such as his
    // acceptance, are left out by the sender check.
    for (const RoomEvent &e : bob.client().room(roomId)->timeline().events())
        if (e.relation && e.relation->relType == "m.reference" && e.relation->eventId == ours->transactionId()
            && e.sender == a)
            steps << e.type.section('.', -1);
    QCOMPARE(steps, QStringList({ "start", "key", "mac", "done" }));
}

QTEST_GUILESS_MAIN(TstCryptoVerification)
#include "tst_crypto_verification.moc"
