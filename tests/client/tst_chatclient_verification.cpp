// Verification through the chat client: two signed-in devices of one account verify each
// other with the operations and the onVerification records the views use, and two users verify
// each other in their direct conversation.
#include "client/ChatClient.h"
#include "client/CryptoStart.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/crypto/engine/Verifications.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::client;
using namespace quillo::matrix;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::kSlowMs;

namespace {

// One signed-in device with its chat client and the records it was told.
struct Device {
    // Starts the chat and returns without waiting, so tests poll isReady() before they use the
    // device. The hook captures this, which means a Device has to stay at its address: the tests
    // keep it as a local or behind a unique_ptr.
    Device(FakeHomeserver &hs, const FakeAccount &account, const QString &folder)
    {
        env.databaseFolder = folder;
        env.startEncryption
            = makeEncryptionStarter(env, [](const SessionInfo &) { return QByteArray(32, 'k'); });
        chat = std::make_unique<ChatClient>(env);
        EventHooks hooks;
        // Records are appended and never cleared, so last() is the current state and the size
        // tells whether something new was shown.
        hooks.onVerification = [this](const QVariant &record) { records.append(record.toMap()); };
        SessionInfo session;
        session.homeserver = hs.baseUrl().toString();
        session.userId = account.userId;
        session.deviceId = account.deviceId;
        session.accessToken = account.accessToken;
        chat->startChat(session, hooks);
    }
    crypto::CryptoEngine *engine() const { return chat->cryptoEngine(); }
    // Gives a null string before the first record, so it can be polled from the start.
    QString phase() const { return records.isEmpty() ? QString() : records.last().value("phase").toString(); }
    // Joins symbol and name, so comparing two devices checks both parts and their order. Needs at
    // least one record, as last() must not be called on an empty list; the tests wait for the
    // "sas" phase first.
    QStringList emoji() const
    {
        QStringList out;
        for (const QVariant &e : records.last().value("emoji").toList())
            out.append(e.toMap().value("symbol").toString() + e.toMap().value("name").toString());
        return out;
    }

    ChatClientEnv env;
    std::unique_ptr<ChatClient> chat;
    QList<QVariantMap> records;
};

// Turns an operation that answers through a callback into a blocking call: it starts the
// operation, then runs the event loop until the result is set or kSlowMs has passed. An answer
// given during the call itself works as well. After a timeout the optional is empty, which is a
// different outcome from a result that holds an error.
std::optional<VoidResult> wait(const std::function<void(Callback<VoidResult>)> &call)
{
    std::optional<VoidResult> result;
    QObject context;
    call(Callback<VoidResult>(&context, [&](VoidResult r) { result = r; }));
    (void)QTest::qWaitFor([&] { return result.has_value(); }, kSlowMs);
    return result;
}

} // namespace

class TestChatClientVerification : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function, so no accounts, rooms or databases carry over
    // from one test to the next.
    void init()
    {
        m_hs = std::make_unique<FakeHomeserver>();
        QVERIFY2(m_hs->start(), qPrintable(m_hs->errorString()));
        m_dir = std::make_unique<QTemporaryDir>();
    }
    // Runs after the test function has returned. The Device objects are locals there, so the
    // clients are gone before their server and their database folder are removed.
    void cleanup()
    {
        m_hs.reset();
        m_dir.reset();
    }

    void selfVerificationReportsEveryPhase()
    {
        Device laptop(*m_hs, m_hs->createUser("alice"), m_dir->path());
        QTRY_VERIFY_WITH_TIMEOUT(laptop.chat->isReady(), kSlowMs);
        // The account gets its cross-signing identity on the laptop before the phone signs in, so
        // the laptop is the side that can vouch for the new device.
        const auto boot = wait([&](Callback<VoidResult> done) {
            laptop.chat->bootstrapCrossSigning(FakeHomeserver::defaultPassword(), false, done);
        });
        QVERIFY(boot && boot->ok());
        // login() adds a second device to the account that createUser() made; both clients use the
        // same folder.
        Device phone(*m_hs, m_hs->login("alice"), m_dir->path());
        QTRY_VERIFY_WITH_TIMEOUT(phone.chat->isReady(), kSlowMs);
        const QString me = *phone.chat->getMyUserId();
        // The request is addressed to the account's other devices, so the trackers must have
        // loaded the device list before it is sent.
        QTRY_VERIFY_WITH_TIMEOUT(!phone.engine()->devices()->devices(me).isEmpty(), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!laptop.engine()->devices()->devices(me).isEmpty(), kSlowMs);

        const auto started
            = wait([&](Callback<VoidResult> done) { phone.chat->startSelfVerification(done); });
        QVERIFY(started && started->ok());
        // Compared without waiting: by the time the operation reports success, the "requested"
        // record has already been delivered.
        QCOMPARE(phone.phase(), QString("requested"));
        QCOMPARE(phone.records.last().value("initiatedHere").toBool(), true);
        QCOMPARE(phone.records.last().value("crossUser").toBool(), false);

        // The laptop is shown the incoming request and approves it.
        QTRY_COMPARE_WITH_TIMEOUT(laptop.phase(), QString("requested"), kSlowMs);
        // Takes a copy, because last() will point to another record as soon as the next phase is
        // reported.
        const QVariantMap incoming = laptop.records.last();
        QCOMPARE(incoming.value("initiatedHere").toBool(), false);
        QCOMPARE(incoming.value("otherDeviceId").toString(), *phone.chat->getMyDeviceId());
        QCOMPARE(incoming.value("active").toBool(), true);
        laptop.chat->acceptVerification();

        // The asking phone starts the comparison at once: both show the same seven emoji.
        QTRY_COMPARE_WITH_TIMEOUT(phone.phase(), QString("sas"), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(laptop.phase(), QString("sas"), kSlowMs);
        QCOMPARE(phone.emoji().size(), 7);
        // Equal lists show that both devices derived the emoji from the same shared secret.
        QCOMPARE(phone.emoji(), laptop.emoji());
        // Both sides have to confirm. One confirmation alone leads neither device to "done".
        phone.chat->confirmVerificationSas();
        laptop.chat->confirmVerificationSas();
        QTRY_COMPARE_WITH_TIMEOUT(phone.phase(), QString("done"), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(laptop.phase(), QString("done"), kSlowMs);
        QCOMPARE(phone.records.last().value("active").toBool(), false);
        QVERIFY(phone.chat->verificationRecord().isNull()); // no longer followed
        // Polled, so the test does not demand that trust is settled at the very moment "done" is
        // reported.
        QTRY_VERIFY_WITH_TIMEOUT(phone.engine()->isThisDeviceVerified(), kSlowMs);

        // The laptop's device list shows both devices verified; signing the phone out needs the
        // password, and a wrong one removes nothing.
        const QString phoneId = *phone.chat->getMyDeviceId();
        // Asks for the list anew on each call and maps device id to verified state, so it can be
        // retried inside the waiting macros. If no answer comes in time the map is empty, and a
        // lookup of a missing id gives false.
        const auto devices = [&] {
            std::optional<QVariantList> list;
            QObject context;
            laptop.chat->getDevices(Callback<QVariantList>(&context, [&](QVariantList l) { list = l; }));
            (void)QTest::qWaitFor([&] { return list.has_value(); }, kSlowMs);
            QMap<QString, bool> out;
            for (const QVariant &d : list.value_or(QVariantList()))
                out.insert(d.toMap().value("id").toString(), d.toMap().value("verified").toBool());
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(devices().value(phoneId), true, kSlowMs);
        QCOMPARE(devices().value(*laptop.chat->getMyDeviceId()), true);
        const auto refused
            = wait([&](Callback<VoidResult> done) { laptop.chat->deleteDevice(phoneId, "wrong", done); });
        QVERIFY(refused && !refused->ok());
        // The error text keeps the server's Matrix error code, which tells a refused password from
        // other failures.
        QVERIFY(refused->error->message().contains("M_FORBIDDEN"));
        QVERIFY(devices().contains(phoneId));
        std::optional<Result<int>> deleted;
        QObject context;
        // Three ids go in: the phone, the laptop making the call and an empty one. Only the phone
        // may be signed out, so the count that comes back is 1 and the laptop is still listed
        // afterwards.
        laptop.chat->deleteDevices({ phoneId, *laptop.chat->getMyDeviceId(), "" },
            FakeHomeserver::defaultPassword(),
            Callback<Result<int>>(&context, [&](Result<int> r) { deleted = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(deleted.has_value(), kSlowMs);
        QVERIFY(deleted->ok());
        QCOMPARE(deleted->value, 1);
        QCOMPARE(devices().keys(), QStringList { *laptop.chat->getMyDeviceId() });
    }

    // Cancels from the side that was asked, before it has accepted. No cross-signing identity is
    // set up here, as a request between two devices gets this far without one.
    void cancelReachesTheOtherSide()
    {
        Device laptop(*m_hs, m_hs->createUser("alice"), m_dir->path());
        Device phone(*m_hs, m_hs->login("alice"), m_dir->path());
        QTRY_VERIFY_WITH_TIMEOUT(laptop.chat->isReady() && phone.chat->isReady(), kSlowMs);
        const QString me = *phone.chat->getMyUserId();
        // Only the phone sends a request, so only its device list has to be loaded.
        QTRY_VERIFY_WITH_TIMEOUT(!phone.engine()->devices()->devices(me).isEmpty(), kSlowMs);
        QVERIFY(wait([&](Callback<VoidResult> done) { phone.chat->startSelfVerification(done); })->ok());
        QTRY_COMPARE_WITH_TIMEOUT(laptop.phase(), QString("requested"), kSlowMs);
        laptop.chat->cancelVerification();
        QTRY_COMPARE_WITH_TIMEOUT(phone.phase(), QString("cancelled"), kSlowMs);
        // "m.user" is the Matrix code for a cancellation by the user. It shows that the laptop's
        // reason reached the phone, not merely that the request ended.
        QCOMPARE(phone.records.last().value("cancelCode").toString(), QString("m.user"));
        QVERIFY(!phone.engine()->devices()->isVerified(me, *laptop.chat->getMyDeviceId()));

        // Without encryption there is nothing to verify with.
        ChatClient bare(ChatClientEnv {});
        // This client was never started. The failure must still arrive through the callback, or a
        // caller would wait for an answer until its timeout.
        const auto failed = wait([&](Callback<VoidResult> done) { bare.startSelfVerification(done); });
        QVERIFY(failed && !failed->ok());
        QCOMPARE(failed->error->message(), QString("Encryption is not ready on this device yet."));
    }

    // The request goes into their existing DM (not into another room they share); once Bob is
    // verified, a further request of his is not shown.
    void userVerificationRunsInTheirDirectConversation()
    {
        const FakeAccount a = m_hs->createUser("alice"), b = m_hs->createUser("bob");
        // The group is created before the DM and has both users in it, so picking just some shared
        // room could choose the wrong one. The roomId() check below would show that.
        const QString group = m_hs->createRoom(a, { { "name", "Team" }, { "invite", QJsonArray { b.userId } } });
        const QString dm = m_hs->createEncryptedDirect(a, b);
        QVERIFY(m_hs->join(b, group));
        Device alice(*m_hs, a, m_dir->filePath("a"));
        Device bob(*m_hs, b, m_dir->filePath("b"));
        // Verifying a user means signing that user's identity, so both need one first. Bob's setup
        // is not tried if Alice's fails.
        QVERIFY(crossSign(alice) && crossSign(bob));
        // Alice's client must know both rooms before she asks; only then does finding the DM prove
        // that it was chosen over the group.
        QTRY_VERIFY_WITH_TIMEOUT(alice.chat->client()->room(dm) && alice.chat->client()->room(group), kSlowMs);

        QVERIFY(wait([&](Callback<VoidResult> done) { alice.chat->startUserVerification(b.userId, {}, done); })->ok());
        QCOMPARE(alice.phase(), QString("requested"));
        QCOMPARE(alice.records.last().value("crossUser").toBool(), true);
        QCOMPARE(alice.records.last().value("otherUserName").toString(), QString("bob"));
        // The newest verification is last in all(), which heard() below relies on too.
        QCOMPARE(alice.engine()->verifications()->all().last()->roomId(), dm);

        QTRY_COMPARE_WITH_TIMEOUT(bob.phase(), QString("requested"), kSlowMs);
        QCOMPARE(bob.records.last().value("otherUserId").toString(), a.userId);
        // Although the request went to a room, the record names the device it was sent from.
        QCOMPARE(bob.records.last().value("otherDeviceId").toString(), a.deviceId);
        bob.chat->acceptVerification();
        QTRY_COMPARE_WITH_TIMEOUT(alice.phase(), QString("sas"), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(bob.phase(), QString("sas"), kSlowMs);
        QCOMPARE(alice.emoji(), bob.emoji());
        alice.chat->confirmVerificationSas();
        bob.chat->confirmVerificationSas();
        QTRY_COMPARE_WITH_TIMEOUT(alice.phase(), QString("done"), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(bob.phase(), QString("done"), kSlowMs);
        // Checked on both sides, because each user marks the other's identity as verified
        // separately.
        QVERIFY(alice.engine()->devices()->isIdentityVerified(b.userId));
        QVERIFY(bob.engine()->devices()->isIdentityVerified(a.userId));
        // No room was made for it.
        QCOMPARE(alice.chat->client()->rooms().size(), 2);

        // Bob asks again: Alice's engine sees the request, the window is not told.
        const int shown = alice.records.size();
        QVERIFY(wait([&](Callback<VoidResult> done) { bob.chat->startUserVerification(a.userId, {}, done); })->ok());
        // True once the engine holds two verifications and the newer one came from outside.
        // Waiting for this makes the next check meaningful: an unchanged record count then means
        // the request was held back, not that it has yet to arrive.
        const auto heard = [&] {
            const auto all = alice.engine()->verifications()->all();
            return all.size() == 2 && !all.last()->initiatedHere();
        };
        QTRY_VERIFY_WITH_TIMEOUT(heard(), kSlowMs);
        QCOMPARE(alice.records.size(), shown);
    }

    // A request made in the DM while the app was closed is shown a little after the next start.
    void roomRequestWhileClosedIsSurfacedAtStart()
    {
        const FakeAccount a = m_hs->createUser("alice"), b = m_hs->createUser("bob");
        const QString dm = m_hs->createEncryptedDirect(a, b);
        // Held by pointer so that the client can be closed and opened again within the test.
        auto alice = std::make_unique<Device>(*m_hs, a, m_dir->filePath("a"));
        Device bob(*m_hs, b, m_dir->filePath("b"));
        // Alice has to be ready once before she is closed, so that her device is set up when Bob's
        // request is made.
        QTRY_VERIFY_WITH_TIMEOUT(alice->chat->isReady() && bob.chat->isReady(), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(bob.chat->client()->room(dm), kSlowMs);
        // Destroys the client while the server and Bob keep running. The request below is sent in
        // this gap.
        alice.reset();

        QVERIFY(wait([&](Callback<VoidResult> done) { bob.chat->startUserVerification(a.userId, {}, done); })->ok());
        // Same account, device id and folder as before, so this is a restart of the same device
        // and not a new sign-in.
        alice = std::make_unique<Device>(*m_hs, a, m_dir->filePath("a"));
        QTRY_COMPARE_WITH_TIMEOUT(alice->phase(), QString("requested"), kSlowMs);
        QCOMPARE(alice->records.last().value("otherUserId").toString(), b.userId);
        QCOMPARE(alice->records.last().value("initiatedHere").toBool(), false);
        alice->chat->acceptVerification();
        // Bob reaching "sas" shows that the request found at start can be answered like a live
        // one.
        QTRY_COMPARE_WITH_TIMEOUT(bob.phase(), QString("sas"), kSlowMs);
    }

private:
    // Waits for the client and sets up its cross-signing identity. Returns false on a timeout as
    // well as on a refusal, because QVERIFY returns without a value and so cannot be used in a
    // function that returns bool.
    bool crossSign(Device &d)
    {
        if (!QTest::qWaitFor([&] { return d.chat->isReady(); }, kSlowMs))
            return false;
        const auto r = wait([&](Callback<VoidResult> done) {
            d.chat->bootstrapCrossSigning(FakeHomeserver::defaultPassword(), false, done);
        });
        return r && r->ok();
    }

    std::unique_ptr<FakeHomeserver> m_hs;
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestChatClientVerification)
#include "tst_chatclient_verification.moc"
