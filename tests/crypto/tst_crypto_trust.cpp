// Who may hand us keys and for whom: sender authenticity, forwarded keys, device pins, curve-key
// ownership, withheld notices, one-time keys and replay slots, against devices driven by hand.
#include "BareEngine.h"
#include "CryptoPeer.h"
#include "RogueDevice.h"
#include "matrix/crypto/Account.h"
#include "matrix/crypto/DecryptionFailure.h"
#include "matrix/crypto/Session.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quillo::test;
using namespace quillo::matrix;
using namespace quillo::matrix::crypto;

namespace {

// No such room is created on the server by the tests that use this ID; they tell the engine its
// members directly through setRoomMembers.
const QString kRoom = "!room:localhost";

// Sender and sender key are separate arguments so that a test can make them disagree, as when one
// user sends a notice about another user's session.
QJsonObject withheldNotice(
    const QString &sender, const QString &roomId, const QString &senderKey, const QString &sessionId)
{
    return { { "type", "m.room_key.withheld" }, { "sender", sender },
        { "content",
            QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" }, { "room_id", roomId },
                { "sender_key", senderKey }, { "session_id", sessionId }, { "code", "m.unverified" },
                { "reason", "not verified" } } } };
}

// Makes an ID fit for one segment of a URL path: "@bob:localhost" becomes "%40bob%3Alocalhost".
QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

} // namespace

// The engine under test is mostly fed by hand through deliver, while a RogueDevice builds the Olm
// and group events of the other side. This lets a test fix the order in which keys, device lists
// and messages arrive, and combine fields that an ordinary client would not.
class TstCryptoTrust : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sessionMustBelongToTheSender();
    void unsolicitedForwardedKeysRefused();
    void devicePinOutlivesLeaving();
    void unapprovedIdentityGetsWithheldNotice();
    void curveKeyBelongsToOneDevice();
    void missingKeyCountMeansNone();
    void failedSaveHoldsTheUpload();
    void spentKeyAndNewSessionSavedTogether();
    void withheldOnlyFromTheSessionOwner();
    void refusedEventLeavesReplaySlotFree();

private:
    std::unique_ptr<BareEngine> bare(const QString &name);
    std::unique_ptr<FakeHomeserver> m_hs;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each test function, so every test has its own server and folder and can use names
// such as "alice" again.
void TstCryptoTrust::init()
{
    m_hs = std::make_unique<FakeHomeserver>();
    QVERIFY2(m_hs->start(), qPrintable(m_hs->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
}

// Engines and devices are locals of the test functions and are gone by now, so the server they
// were given by reference can be dropped.
void TstCryptoTrust::cleanup()
{
    m_hs.reset();
    m_dir.reset();
}

std::unique_ptr<BareEngine> TstCryptoTrust::bare(const QString &name)
{
    auto engine = std::make_unique<BareEngine>(*m_hs, m_hs->createUser(name), m_dir->path());
    // QVERIFY returns without a value and can't be used in a function that returns one. A failed
    // start is therefore only logged, and the caller's own checks fail later.
    if (!engine->start())
        qWarning() << "engine did not start";
    return engine;
}

// A group session counts as the sender's only if a device on the sender's list has both its curve
// key and the signing key it arrived with. The three parts below show a full match, no matching
// device, and a matching curve key with another signing key.
void TstCryptoTrust::sessionMustBelongToTheSender()
{
    auto bob = bare("bob");
    RogueDevice alice(*m_hs, m_hs->createUser("alice"));
    QCOMPARE(alice.upload(), 200);
    RogueDevice mallory(*m_hs, m_hs->createUser("mallory")); // publishes no device
    bob->engine().setRoomMembers(kRoom, { alice.account().userId, bob->account().userId }, {});
    // Alice's device has to be known before her message is decrypted, so that its owner can be
    // confirmed at once.
    QVERIFY(bob->refreshDevices());

    // Alice's genuine message decrypts as authentic.
    alice.newGroupSession();
    bob->deliver({ alice.olmEvent(bob->party(), "m.room_key", alice.roomKey(kRoom)) });
    const DecryptionResult genuine = bob->engine().decrypt(kRoom, alice.groupEvent(kRoom, "$a", "hi"));
    QVERIFY(genuine.ok);
    QCOMPARE(genuine.trust, SenderTrust::Authentic);
    QCOMPARE(genuine.senderKey, alice.curve());

    // Mallory's own session passed off as Alice's: no device of Alice owns it, even after asking.
    mallory.newGroupSession();
    bob->deliver({ mallory.olmEvent(bob->party(), "m.room_key", mallory.roomKey(kRoom)) });
    // The last argument replaces only the sender; session and curve key remain Mallory's.
    const QJsonObject forged = mallory.groupEvent(kRoom, "$forged", "trust me", alice.account().userId);
    // The first attempt fails in any case, but the final reason may come only after Alice's
    // devices have been asked for again. The wait below therefore decrypts the event anew until
    // the reason is SenderMismatch.
    QVERIFY(!bob->engine().decrypt(kRoom, forged).ok);
    QTRY_COMPARE_WITH_TIMEOUT(
        bob->engine().decrypt(kRoom, forged).failure, QString(reason::SenderMismatch), kSlowMs);

    // Eve's key came with one signing key; the device she publishes later has another.
    RogueDevice eve(*m_hs, m_hs->createUser("eve"));
    eve.newGroupSession();
    bob->deliver({ eve.olmEvent(bob->party(), "m.room_key", eve.roomKey(kRoom)) });
    // Same account, but with keys of its own. Uploading it under Eve's old curve key gives a
    // device whose curve key matches the session and whose signing key doesn't.
    RogueDevice eveLater(*m_hs, eve.account());
    QCOMPARE(eveLater.upload(eve.curve()), 200);
    bob->engine().setRoomMembers(
        kRoom, { alice.account().userId, bob->account().userId, eve.account().userId }, {});
    QVERIFY(bob->refreshDevices());
    // The device must really be listed, or the refusal below could be due to an unknown device and
    // would not test the signing key.
    QCOMPARE(bob->engine().devices()->devices(eve.account().userId).size(), 1);
    const DecryptionResult mismatched = bob->engine().decrypt(kRoom, eve.groupEvent(kRoom, "$e", "hello"));
    QVERIFY(!mismatched.ok);
    QCOMPARE(mismatched.failure, QString(reason::SenderMismatch));
}

void TstCryptoTrust::unsolicitedForwardedKeysRefused()
{
    auto alice = bare("alice");
    RogueDevice bob(*m_hs, m_hs->createUser("bob"));
    // Another device signed in to Alice's account, not in her device list.
    RogueDevice stranger(*m_hs, m_hs->login("alice"));
    // The returned session ID is used to look in the store directly, which shows that the key was
    // not kept, and not just that a message failed to decrypt.
    const QString first = bob.newGroupSession();
    alice->deliver({ stranger.olmEvent(
        alice->party(), "m.forwarded_room_key", bob.forwardedKey(kRoom, bob.curve(), bob.ed25519())) });
    QVERIFY(!alice->engine().store()->inboundGroupSession(bob.curve(), first));

    // Listed but never verified, and nothing was asked of it.
    QCOMPARE(stranger.upload(), 200);
    // The second argument names users whose device lists changed. It makes the refresh fetch
    // Alice's own list, now with the uploaded device.
    alice->deliver({}, { alice->account().userId });
    QVERIFY(alice->refreshDevices());
    QCOMPARE(alice->engine().devices()->devices(alice->account().userId).size(), 1);
    // A new session keeps this check independent of the key refused above.
    const QString second = bob.newGroupSession();
    alice->deliver({ stranger.olmEvent(
        alice->party(), "m.forwarded_room_key", bob.forwardedKey(kRoom, bob.curve(), bob.ed25519())) });
    QVERIFY(!alice->engine().store()->inboundGroupSession(bob.curve(), second));
}

void TstCryptoTrust::devicePinOutlivesLeaving()
{
    auto alice = bare("alice");
    RogueDevice bob(*m_hs, m_hs->createUser("bob"));
    QCOMPARE(bob.upload(), 200);
    alice->engine().setRoomMembers(kRoom, { alice->account().userId, bob.account().userId }, {});
    QVERIFY(alice->refreshDevices());
    QCOMPARE(alice->engine().devices()->devices(bob.account().userId).size(), 1);

    // Bob leaves the last shared room; his device then comes back with other keys.
    alice->deliver({}, {}, { bob.account().userId });
    // A second RogueDevice on the same account has the same device ID but newly made keys.
    RogueDevice replaced(*m_hs, bob.account());
    QCOMPARE(replaced.upload({}, false), 200);
    alice->engine().setRoomMembers(kRoom, { alice->account().userId, bob.account().userId }, {});
    QVERIFY(alice->refreshDevices());
    // Shows that the list was really fetched again. Otherwise the old key below could simply be
    // data that had not been updated.
    QVERIFY(!alice->engine().devices()->isOutdated(bob.account().userId));
    // An empty list is accepted as well; what may not appear is a device with the new signing key.
    for (const StoredDevice &d : alice->engine().devices()->devices(bob.account().userId))
        QCOMPARE(d.ed25519, bob.ed25519());
}

// Uses two full clients and a real room on the test server, because the notice has to come from
// Alice's own sending code. Bob's master key is changed after Alice has seen it, and a message
// sent before she approves the change must reach Bob without its key.
void TstCryptoTrust::unapprovedIdentityGetsWithheldNotice()
{
    // Waits for the key upload before going on, so that the other client can find this device and
    // open an Olm session with it. Problems are only logged, as the lambda returns a value.
    const auto start = [&](const QString &name) {
        auto peer = std::make_unique<CryptoPeer>(*m_hs, m_hs->createUser(name), m_dir->path());
        if (!peer->start())
            qWarning() << "peer did not start";
        else if (QSignalSpy uploaded(&peer->engine(), &CryptoEngine::keysUploaded); !uploaded.wait(kSlowMs))
            qWarning() << "keys were not uploaded";
        return peer;
    };
    auto alice = start("alice");
    auto bob = start("bob");
    // Encryption is part of the initial state, so there is no moment at which the room would take
    // a plain message.
    const QString roomId = m_hs->createRoom(alice->account(),
        { { "preset", "private_chat" },
            { "initial_state",
                QJsonArray { QJsonObject { { "type", "m.room.encryption" }, { "state_key", "" },
                    { "content", QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" } } } } } } });
    m_hs->request("POST", "/_matrix/client/v3/rooms/" + enc(roomId) + "/invite", alice->account().accessToken,
        { { "user_id", bob->account().userId } });
    QVERIFY(m_hs->join(bob->account(), roomId));
    // Each call creates a new account and uses its signing key as the master key, so the two
    // uploads below carry different keys for the same user.
    const auto masterKey = [&] {
        const QString key = Account::create().identityKeys().ed25519;
        return QJsonObject { { "user_id", bob->account().userId }, { "usage", QJsonArray { "master" } },
            { "keys", QJsonObject { { "ed25519:" + key, key } } } };
    };
    QCOMPARE(m_hs->request("POST", "/_matrix/client/v3/keys/device_signing/upload",
                     bob->account().accessToken, { { "master_key", masterKey() } })
                 .status,
        200);
    // Alice must have seen the first key before it is replaced. If she only ever saw the second
    // one, there would be no change to approve.
    QTRY_VERIFY_WITH_TIMEOUT(!alice->engine().devices()->masterKey(bob->account().userId).isEmpty(), kSlowMs);
    // The second upload replaces an existing master key and therefore carries a password login
    // with it.
    const QJsonObject auth { { "type", "m.login.password" },
        { "identifier", QJsonObject { { "type", "m.id.user" }, { "user", bob->account().userId } } },
        { "password", FakeHomeserver::defaultPassword() } };
    QCOMPARE(m_hs->request("POST", "/_matrix/client/v3/keys/device_signing/upload",
                     bob->account().accessToken, { { "master_key", masterKey() }, { "auth", auth } })
                 .status,
        200);
    // The message may be sent only once Alice's engine has noticed the change, or its key might
    // still be shared with Bob.
    QTRY_VERIFY_WITH_TIMEOUT(alice->engine().identityNeedsApproval(bob->account().userId), kSlowMs);

    alice->send(roomId, "while unapproved");
    QTRY_VERIFY_WITH_TIMEOUT(alice->findMessage(roomId, "while unapproved"), kSlowMs);
    // Returns the first encrypted event from Alice in Bob's timeline as received, or an empty
    // object until one has arrived.
    const auto received = [&]() -> QJsonObject {
        const Room *room = bob->client().room(roomId);
        if (room)
            for (const RoomEvent &e : room->timeline().events())
                if (e.sender == alice->account().userId && e.json.value("type") == "m.room.encrypted")
                    return e.json;
        return {};
    };
    QTRY_VERIFY_WITH_TIMEOUT(!received().isEmpty(), kSlowMs);
    // The event and the notice travel separately, so the notice may come later. Decryption is
    // repeated until its reason shows up.
    QTRY_COMPARE_WITH_TIMEOUT(
        bob->engine().decrypt(roomId, received()).failure, QString(reason::WithheldUnverified), kSlowMs);
}

// The device stored first keeps the curve key. Alice is loaded before Mallory joins the member
// list, so Mallory's claim to the same key meets an existing owner and is dropped.
void TstCryptoTrust::curveKeyBelongsToOneDevice()
{
    auto bob = bare("bob");
    RogueDevice alice(*m_hs, m_hs->createUser("alice"));
    QCOMPARE(alice.upload(), 200);
    // Mallory publishes a device that claims Alice's curve key.
    RogueDevice mallory(*m_hs, m_hs->createUser("mallory"));
    QCOMPARE(mallory.upload(alice.curve()), 200);
    const QString a = alice.account().userId, b = bob->account().userId, m = mallory.account().userId;
    bob->engine().setRoomMembers(kRoom, { a, b }, {});
    QVERIFY(bob->refreshDevices());
    bob->engine().setRoomMembers(kRoom, { a, b, m }, {});
    QVERIFY(bob->refreshDevices());
    // Alice's list changes later, so her device is stored again after Mallory's.
    bob->deliver({}, { a });
    QVERIFY(bob->refreshDevices());
    // Checked after Alice's device has been stored a second time, which must not open a gap for
    // the other claim.
    QVERIFY(bob->engine().devices()->devices(m).isEmpty());

    alice.newGroupSession();
    bob->deliver({ alice.olmEvent(bob->party(), "m.room_key", alice.roomKey(kRoom)) });
    const DecryptionResult r = bob->engine().decrypt(kRoom, alice.groupEvent(kRoom, "$a", "still mine"));
    QVERIFY2(r.ok, qPrintable(r.failure));
    QCOMPARE(r.trust, SenderTrust::Authentic);

    // An Olm payload naming another of Alice's devices than the one that sent it is refused.
    const QString other = alice.newGroupSession();
    // The last argument overrides fields of the decrypted Olm payload, here the device it names,
    // while the keys remain those of Alice's real device. The new session ID makes the refusal
    // visible in the store.
    bob->deliver({ alice.olmEvent(
        bob->party(), "m.room_key", alice.roomKey(kRoom), { { "sender_device", "ELSEWHERE" } }) });
    QVERIFY(!bob->engine().store()->inboundGroupSession(alice.curve(), other));
}

void TstCryptoTrust::missingKeyCountMeansNone()
{
    auto alice = bare("alice");
    alice->deliver({}); // the counts of the first upload's answer
    // Created after the first deliver, so an earlier upload can't satisfy the wait.
    QSignalSpy uploaded(&alice->engine(), &CryptoEngine::keysUploaded);
    SyncCryptoInput omitted; // a server that leaves out a count of zero
    alice->engine().processSync(omitted);
    QVERIFY(uploaded.wait(kSlowMs));
    // The number of keys is read from the server, which shows what was really stored there and not
    // what the engine believes it sent.
    const QJsonObject info = m_hs->control("GET", "/users/" + enc(alice->account().userId)).body;
    QCOMPARE(info["devices"][alice->account().deviceId]["one_time_keys"].toInt(), 100);
}

// New one-time keys must be saved in the account before they are published. If they were uploaded
// and then lost, others would encrypt to keys whose private halves no longer exist.
void TstCryptoTrust::failedSaveHoldsTheUpload()
{
    auto alice = bare("alice");
    alice->deliver({});
    // Nothing may be under way yet, or the same check after processSync could not tell a new
    // request from an old one.
    QCOMPARE(alice->http().inFlight(), 0);
    SqliteDb &db = alice->engine().store()->db();
    // A temporary trigger exists only on the connection that created it, so it has to be set
    // through the store's own handle. It makes each insert into the account table fail as a full
    // disk would.
    QVERIFY(db.exec("CREATE TEMP TRIGGER full_disk BEFORE INSERT ON account "
                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    SyncCryptoInput empty;
    // A count of zero makes the engine want to upload new keys, which requires saving the account
    // first.
    empty.oneTimeKeyCounts.insert("signed_curve25519", 0);
    alice->engine().processSync(empty);
    // Keys the account could not keep must never be handed out.
    QCOMPARE(alice->http().inFlight(), 0);

    QVERIFY(db.exec("DROP TRIGGER full_disk"));
    QSignalSpy uploaded(&alice->engine(), &CryptoEngine::keysUploaded);
    // The same input again, now that saving works: the failed attempt must not leave the engine
    // believing that an upload is done or still running.
    alice->engine().processSync(empty);
    QVERIFY(uploaded.wait(kSlowMs));
}

// Opening a first Olm message uses up a one-time key and creates a session. If only the account
// were saved, the key would be gone and the session missing, and the message could not be opened
// again.
void TstCryptoTrust::spentKeyAndNewSessionSavedTogether()
{
    auto bob = bare("bob");
    RogueDevice mallory(*m_hs, m_hs->createUser("mallory"));
    const QJsonObject event = mallory.olmEvent(bob->party(), "io.quillo.test", {});
    QVERIFY(!event.isEmpty());
    SqliteDb &db = bob->engine().store()->db();
    // Only the session insert fails here; writing the account alone would still succeed, so the
    // test notices if the two are saved independently.
    QVERIFY(db.exec("CREATE TEMP TRIGGER full_disk BEFORE INSERT ON olm_sessions "
                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    bob->deliver({ event });
    QVERIFY(db.exec("DROP TRIGGER full_disk"));

    // The session was not kept, so the one-time key it used must still be in the stored account.
    auto stored
        = Account::unpickle(bob->engine().store()->accountPickle(), bob->engine().store()->pickleKey());
    QVERIFY(stored.ok());
    // The ciphertext is a map from the recipient's curve key to that recipient's own message.
    const QJsonObject mine = event["content"]["ciphertext"][bob->party().curve25519].toObject();
    // Building the inbound session needs the private half of the one-time key, so success proves
    // that the stored account still has it.
    QVERIFY(Session::createInbound(*stored, mallory.curve(), mine["body"].toString().toLatin1()).ok());
}

// A notice counts only if it comes from the owner of the session and names the right room, sender
// key and session. The attempts below get one of these wrong each time, and the last one has all
// of them right.
void TstCryptoTrust::withheldOnlyFromTheSessionOwner()
{
    auto bob = bare("bob");
    RogueDevice alice(*m_hs, m_hs->createUser("alice"));
    RogueDevice mallory(*m_hs, m_hs->createUser("mallory"));
    QCOMPARE(alice.upload(), 200);
    QCOMPARE(mallory.upload(), 200);
    const QString a = alice.account().userId, m = mallory.account().userId;
    bob->engine().setRoomMembers(kRoom, { a, bob->account().userId, m }, {});
    QVERIFY(bob->refreshDevices());
    // This session's key is deliberately not delivered to Bob, so the starting reason is
    // UnknownSession.
    const QString session = alice.newGroupSession();
    const QJsonObject event = alice.groupEvent(kRoom, "$a", "never shared");
    // Decrypts the same event again on each call, so a change of the reason can only come from the
    // notices delivered in between.
    const auto reasonNow = [&] { return bob->engine().decrypt(kRoom, event).failure; };
    QCOMPARE(reasonNow(), QString(reason::UnknownSession));

    // Mallory cannot relabel Alice's message, under her own key or one nobody has.
    bob->deliver(
        { withheldNotice(m, kRoom, mallory.curve(), session), withheldNotice(m, kRoom, "bogus", session) });
    QCOMPARE(reasonNow(), QString(reason::UnknownSession));
    // Alice's own notice counts only for the room it names.
    bob->deliver({ withheldNotice(a, "!elsewhere:localhost", alice.curve(), session) });
    QCOMPARE(reasonNow(), QString(reason::UnknownSession));
    bob->deliver({ withheldNotice(a, kRoom, alice.curve(), session) });
    QCOMPARE(reasonNow(), QString(reason::WithheldUnverified));
}

void TstCryptoTrust::refusedEventLeavesReplaySlotFree()
{
    auto bob = bare("bob");
    RogueDevice alice(*m_hs, m_hs->createUser("alice"));
    QCOMPARE(alice.upload(), 200);
    bob->engine().setRoomMembers(kRoom, { alice.account().userId, bob->account().userId }, {});
    QVERIFY(bob->refreshDevices());
    alice.newGroupSession();
    bob->deliver({ alice.olmEvent(bob->party(), "m.room_key", alice.roomKey(kRoom)) });
    const QJsonObject genuine = alice.groupEvent(kRoom, "$genuine", "first");

    // The server shows the ciphertext first under another sender; the refused copy must not
    // use up the message index, or the real event would then count as its replay.
    QJsonObject copy = genuine;
    // Only sender and event ID change. The ciphertext is the same, so the copy uses the same
    // session and message index as the genuine event.
    copy.insert("sender", "@mallory:localhost");
    copy.insert("event_id", "$copy");
    QVERIFY(!bob->engine().decrypt(kRoom, copy).ok);
    // The index is tied to the event ID that first used it. Had the refused copy been recorded as
    // "$copy", "$genuine" would be a second event on the same index and would be refused.
    const DecryptionResult r = bob->engine().decrypt(kRoom, genuine);
    QVERIFY2(r.ok, qPrintable(r.failure));
}

QTEST_GUILESS_MAIN(TstCryptoTrust)
#include "tst_crypto_trust.moc"
