// Two and three of our devices talking encrypted through the fake homeserver.
#include "CryptoPeer.h"

#include "matrix/crypto/Account.h"
#include "matrix/crypto/DecryptionFailure.h"
#include "matrix/crypto/Signing.h"
#include "matrix/crypto/engine/DeviceTracker.h"

#include "support/FakeHomeserver.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quillo::test;
using namespace quillo::matrix;
using namespace quillo::matrix::crypto;

namespace {

// Complete clients, each a CryptoPeer with its own account and engine, talk through a fake
// homeserver, and most checks look at what arrives at the other end. The usual path is startPeer,
// which waits for the key upload, then encryptedRoomWith, which waits until both clients see two
// members, then a send on one side and a polled findMessage on the other. Sending before those
// waits are over could leave the other device without the room key. Delivery runs through the
// event loop, so results are polled with a timeout. What the server holds is read with userInfo,
// and lost requests are staged with injectFault.
const QJsonObject kEncryptedRoom{
    {"preset", "private_chat"},
    {"initial_state",
     QJsonArray{QJsonObject{{"type", "m.room.encryption"},
                            {"state_key", ""},
                            {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}};

// Counts members in the client's own synced view, not on the server, because the client decides
// from its own view whom to encrypt for. A room it has not seen yet counts as 0, so this can be
// polled from the start.
qsizetype joinedSeenBy(CryptoPeer &peer, const QString &roomId)
{
    const Room *room = peer.client().room(roomId);
    return room ? room->state().members("join").size() : 0;
}

// Matrix IDs hold characters that do not belong bare in a URL path: "!r:localhost" becomes
// "%21r%3Alocalhost". The encoded form is plain ASCII, so reading it as Latin-1 loses nothing.
QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

} // namespace

class TstCryptoEngine : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test slot, so accounts, rooms and stored
    // keys do not carry over from one test to the next.
    void init();
    void cleanup();
    void conversationBothWays();
    void preparedKeyServesTheFirstMessage();
    void rotatesWhenMemberLeaves();
    void replayAndWrongRoomRefused();
    void withheldKeyGivesReason();
    void unverifiableDeviceNeverGetsKeys();
    void oneTimeKeysToppedUp();
    void restartKeepsKeys();
    void identityChangeNeedsApproval();
    void ownNewDeviceChangesSelfTrust();
    void recoversFromLostOlmSession();
    void failedUploadIsRetried();

private:
    std::unique_ptr<CryptoPeer> startPeer(const QString &name);
    void invite(const CryptoPeer &from, const CryptoPeer &to, const QString &roomId);
    QString encryptedRoomWith(CryptoPeer &a, CryptoPeer &b);
    QJsonObject userInfo(const QString &userId);

    // Peers are built on this server and on the directory's path. The tests keep them as locals,
    // so they are destroyed before cleanup drops these two.
    std::unique_ptr<FakeHomeserver> m_hs;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstCryptoEngine::init()
{
    m_hs = std::make_unique<FakeHomeserver>();
    QVERIFY2(m_hs->start(), qPrintable(m_hs->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
}

void TstCryptoEngine::cleanup()
{
    m_hs.reset();
    m_dir.reset();
}

// Trouble is only logged here, because QVERIFY returns without a value and cannot be used in a
// function that returns one. The test then fails at one of its own checks.
std::unique_ptr<CryptoPeer> TstCryptoEngine::startPeer(const QString &name)
{
    auto peer = std::make_unique<CryptoPeer>(*m_hs, m_hs->createUser(name), m_dir->path());
    QString error;
    if (!peer->start(&error))
        qWarning() << "peer did not start:" << error;
    // Wait until the device keys are on the server.
    QSignalSpy uploaded(&peer->engine(), &CryptoEngine::keysUploaded);
    // The spy is made after start() has returned, so the signal has to come out of the event loop
    // that wait() runs. Until the keys are uploaded, no other peer can find this device to share a
    // room key with it.
    if (!uploaded.wait(10000))
        qWarning() << "device keys were not uploaded";
    return peer;
}

void TstCryptoEngine::invite(const CryptoPeer &from, const CryptoPeer &to, const QString &roomId)
{
    // The reply is not looked at. A refused invite shows up in the join below, since a private
    // room cannot be entered without one.
    m_hs->request("POST", "/_matrix/client/v3/rooms/" + enc(roomId) + "/invite",
                  from.account().accessToken, {{"user_id", to.account().userId}});
    // A failed check leaves just this helper; the calling test runs on and is marked as failed.
    QVERIFY(m_hs->join(to.account(), roomId));
}

QString TstCryptoEngine::encryptedRoomWith(CryptoPeer &a, CryptoPeer &b)
{
    // Encryption is part of the room's initial state, so there is no moment at which a message
    // could go out in the clear.
    const QString roomId = m_hs->createRoom(a.account(), kEncryptedRoom);
    invite(a, b, roomId);
    // Both must see each other as members before anything is encrypted for the room.
    if (!QTest::qWaitFor([&] { return joinedSeenBy(a, roomId) == 2 && joinedSeenBy(b, roomId) == 2; }, 10000))
        qWarning() << "peers did not join";
    return roomId;
}

QJsonObject TstCryptoEngine::userInfo(const QString &userId)
{
    return m_hs->control("GET", "/users/" + enc(userId)).body;
}

void TstCryptoEngine::conversationBothWays()
{
    auto alice = startPeer("alice");
    auto bob = startPeer("bob");
    const QString roomId = encryptedRoomWith(*alice, *bob);

    alice->send(roomId, "hello bob");
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "hello bob"), 15000);
    const RoomEvent *got = bob->findMessage(roomId, "hello bob");
    QVERIFY(got->encrypted);
    // The event keeps the form it had on the wire: findMessage finds it by its decrypted text, but
    // its JSON still has the encrypted type and no readable body.
    QCOMPARE(got->json.value("type").toString(), "m.room.encrypted");
    QVERIFY(!got->json.value("content").toObject().contains("body"));
    // Alice reads her own message too (her copy of the session).
    QTRY_VERIFY_WITH_TIMEOUT(alice->findMessage(roomId, "hello bob"), 10000);

    bob->send(roomId, "hi alice");
    QTRY_VERIFY_WITH_TIMEOUT(alice->findMessage(roomId, "hi alice"), 15000);
    // Decrypting by hand gives access to the trust value. The event ID and timestamp are the same
    // as before, so replay protection lets it through.
    const DecryptionResult again = alice->engine().decrypt(roomId, alice->findMessage(roomId, "hi alice")->json);
    QVERIFY(again.ok);
    QCOMPARE(again.trust, SenderTrust::Authentic);

    // A second message reuses the shared session: no new room key goes out.
    alice->send(roomId, "second");
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "second"), 15000);
    // The session IDs have to be compared, because a message under a new session would arrive just
    // as readable.
    QCOMPARE(bob->findMessage(roomId, "second")->json["content"]["session_id"],
             bob->findMessage(roomId, "hello bob")->json["content"]["session_id"]);
}

void TstCryptoEngine::preparedKeyServesTheFirstMessage()
{
    auto alice = startPeer("alice");
    auto bob = startPeer("bob");
    const QString roomId = encryptedRoomWith(*alice, *bob);

    // The spy stands on Bob's side and is set up before the call, so the key cannot slip past it.
    // Its arguments are the room ID and the session ID.
    QSignalSpy keys(&bob->engine(), &EncryptionSeam::roomKeyReceived);
    // This stays empty until the callback runs, which keeps "no answer yet" apart from "answered
    // with an error".
    std::optional<VoidResult> prepared;
    alice->engine().prepareEncryption(roomId, Callback<VoidResult>(this, [&](VoidResult r) { prepared = r; }));
    QTRY_VERIFY_WITH_TIMEOUT(prepared, 15000);
    QVERIFY(prepared->ok());
    QTRY_COMPARE_WITH_TIMEOUT(keys.size(), 1, 15000);
    QCOMPARE(keys.first().at(0).toString(), roomId);
    const QString sessionId = keys.first().at(1).toString();

    // From here no to-device message of Alice's reaches anyone: the message must make do with
    // the key that went out ahead of it.
    QVERIFY(m_hs->injectFault("/sendToDevice/", FakeHomeserver::Fault::ServerError, 1000));
    // The fault lasts for 1000 matching requests, more than this test makes. If this message
    // needed a new room key, Bob would never get it and the wait below would time out.
    alice->send(roomId, "first words");
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "first words"), 15000);
    // The same session ID, with the key count still at 1, shows that Bob opened the message with
    // the key prepared earlier.
    QCOMPARE(bob->findMessage(roomId, "first words")->json["content"]["session_id"].toString(), sessionId);
    QCOMPARE(keys.size(), 1);

    // A room without encryption is refused, and nothing is shared for it.
    const QString plain = m_hs->createRoom(alice->account(), {{"preset", "private_chat"}});
    // The earlier answer is cleared, or it could be mistaken for the answer to the next call.
    prepared.reset();
    alice->engine().prepareEncryption(plain, Callback<VoidResult>(this, [&](VoidResult r) { prepared = r; }));
    // There is no wait here, so the refusal has to arrive before prepareEncryption returns.
    QVERIFY(prepared && !prepared->ok());
}

void TstCryptoEngine::rotatesWhenMemberLeaves()
{
    auto alice = startPeer("alice");
    auto bob = startPeer("bob");
    auto carol = startPeer("carol");
    const QString roomId = encryptedRoomWith(*alice, *bob);
    invite(*alice, *carol, roomId);
    QTRY_VERIFY_WITH_TIMEOUT(carol->isJoined(roomId), 10000);
    // Alice's view counts here, not only Carol's: a session shared while Alice still saw two
    // members would leave Carol out.
    QTRY_VERIFY_WITH_TIMEOUT(joinedSeenBy(*alice, roomId) == 3, 10000);

    alice->send(roomId, "for all three");
    QTRY_VERIFY_WITH_TIMEOUT(carol->findMessage(roomId, "for all three"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "for all three"), 15000);

    m_hs->request("POST", "/_matrix/client/v3/rooms/" + enc(roomId) + "/leave",
                  carol->account().accessToken);
    // Alice has to learn that Carol left before she sends. Until then her client has no reason to
    // change the session.
    QTRY_VERIFY_WITH_TIMEOUT(joinedSeenBy(*alice, roomId) == 2, 10000);
    alice->send(roomId, "carol has gone");
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "carol has gone"), 15000);
    const QJsonObject after = bob->findMessage(roomId, "carol has gone")->json;
    QVERIFY(after["content"]["session_id"] != bob->findMessage(roomId, "for all three")->json["content"]["session_id"]);

    // Carol still has the old key, but it does not open the new session.
    const DecryptionResult forCarol = carol->engine().decrypt(roomId, after);
    // The event is handed straight to Carol's engine, because the server no longer delivers the
    // room's messages to someone who has left.
    QVERIFY(!forCarol.ok);
    QCOMPARE(forCarol.failure, QString(reason::UnknownSession));
}

void TstCryptoEngine::replayAndWrongRoomRefused()
{
    auto alice = startPeer("alice");
    auto bob = startPeer("bob");
    const QString roomId = encryptedRoomWith(*alice, *bob);
    alice->send(roomId, "once");
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "once"), 15000);
    const QJsonObject original = bob->findMessage(roomId, "once")->json;

    QVERIFY(bob->engine().decrypt(roomId, original).ok); // the same event again is fine
    // The ciphertext, and with it the message index, is unchanged. That index already belongs to
    // the original event ID, so a second ID claiming it is refused.
    QJsonObject replayed = original;
    replayed.insert("event_id", "$replayed");
    const DecryptionResult r = bob->engine().decrypt(roomId, replayed);
    QVERIFY(!r.ok);
    QCOMPARE(r.failure, QString(reason::Replayed));

    // The key is bound to its room: the ciphertext pasted into another room is refused.
    const DecryptionResult elsewhere = bob->engine().decrypt("!other:localhost", original);
    QVERIFY(!elsewhere.ok);
    // Bob does hold this session, so the answer is BadRoom and not UnknownSession.
    QCOMPARE(elsewhere.failure, QString(reason::BadRoom));

    // A third user may not pass off Alice's session as theirs.
    QJsonObject impostor = original;
    impostor.insert("sender", "@mallory:localhost");
    impostor.insert("event_id", "$impostor");
    QVERIFY(!bob->engine().decrypt(roomId, impostor).ok);
}

void TstCryptoEngine::withheldKeyGivesReason()
{
    auto alice = startPeer("alice");
    auto bob = startPeer("bob");
    const QString roomId = encryptedRoomWith(*alice, *bob);
    // The event is made by hand and names a session that nobody shared with Bob. The expected
    // answer is UnknownSession, so it is the missing session that decides and not the made-up
    // ciphertext.
    const QJsonObject event{
        {"type", "m.room.encrypted"}, {"event_id", "$w"}, {"sender", alice->account().userId},
        {"origin_server_ts", 1},
        {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"},
                                {"sender_key", alice->engine().identityKeys().curve25519},
                                {"session_id", "withheldsession"},
                                {"ciphertext", "AwgA"}}}};
    // This first answer is the baseline: the same event is tried again below, and only the notice
    // in between may change the reason.
    QCOMPARE(bob->engine().decrypt(roomId, event).failure, QString(reason::UnknownSession));

    QSignalSpy keys(&bob->engine(), &EncryptionSeam::roomKeyReceived);
    // Room, session ID and sender key repeat those of the event, which is how the notice can be
    // tied to it.
    const QJsonObject withheld{{"room_id", roomId},
                               {"session_id", "withheldsession"},
                               {"sender_key", alice->engine().identityKeys().curve25519},
                               {"algorithm", "m.megolm.v1.aes-sha2"},
                               {"code", "m.unverified"},
                               {"reason", "not verified"}};
    // A withheld notice travels as a plain to-device message, without Olm, so the test can send it
    // with Alice's token. The last part of the path is the transaction ID.
    m_hs->request("PUT", "/_matrix/client/v3/sendToDevice/m.room_key.withheld/w1",
                  alice->account().accessToken,
                  {{"messages", QJsonObject{{bob->account().userId,
                                             QJsonObject{{bob->account().deviceId, withheld}}}}}});
    // The key signal fires for a withheld notice as well, which tells a listener to try the
    // waiting message again and pick up the better reason.
    QTRY_COMPARE_WITH_TIMEOUT(keys.size(), 1, 10000);
    QCOMPARE(keys.first().at(1).toString(), "withheldsession");
    const DecryptionResult r = bob->engine().decrypt(roomId, event);
    QCOMPARE(r.failure, QString(reason::WithheldUnverified));
    // Both times are 0, so no waiting time has passed: the known failure alone locks the message.
    QVERIFY(describeUndecrypted(true, r.failure, 0, 0).locked);
}

void TstCryptoEngine::unverifiableDeviceNeverGetsKeys()
{
    auto alice = startPeer("alice");
    auto bob = startPeer("bob");
    const QString roomId = encryptedRoomWith(*alice, *bob);

    // Mallory's device keys carry a signature that does not match them.
    const FakeAccount mallory = m_hs->createUser("mallory");
    Account real = Account::create();
    Account other = Account::create();
    QJsonObject keys = other.deviceKeys(mallory.userId, mallory.deviceId);
    QJsonObject keyMap = keys["keys"].toObject();
    // The object was signed by "other", and now it names the Ed25519 key of "real". The signature
    // is still there but no longer verifies under the key that the device claims to have.
    keyMap.insert("ed25519:" + mallory.deviceId, real.identityKeys().ed25519);
    keys.insert("keys", keyMap);
    // The server accepts the keys as they are, so turning them down is left to the client that
    // reads them.
    QCOMPARE(m_hs->request("POST", "/_matrix/client/v3/keys/upload", mallory.accessToken,
                           {{"device_keys", keys}}).status, 200);
    m_hs->request("POST", "/_matrix/client/v3/rooms/" + enc(roomId) + "/invite",
                  alice->account().accessToken, {{"user_id", mallory.userId}});
    QVERIFY(m_hs->join(mallory, roomId));
    QTRY_VERIFY_WITH_TIMEOUT(joinedSeenBy(*alice, roomId) == 3, 10000);

    alice->send(roomId, "not for mallory");
    // Once Bob can read the message, the keys for it have been handed out, so the zero checked for
    // Mallory below is not just a count taken too early.
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "not for mallory"), 15000);
    // Tracked with an empty list means that Alice asked for the devices and kept none. The empty
    // list alone could also mean that she never asked.
    QVERIFY(alice->engine().devices()->isTracked(mallory.userId));
    QVERIFY(alice->engine().devices()->devices(mallory.userId).isEmpty());
    const QJsonObject device = userInfo(mallory.userId)["devices"][mallory.deviceId].toObject();
    // This rules out the simple explanation that the server had no keys to give.
    QVERIFY(device["has_keys"].toBool());
    QCOMPARE(device["pending_to_device"].toInt(), 0);
    // toInt also gives 0 for a missing field, so Bob's entry is used to show that the server does
    // report this count.
    const QJsonObject bobDevice = userInfo(bob->account().userId)["devices"][bob->account().deviceId].toObject();
    QVERIFY(bobDevice.contains("pending_to_device"));
    QVERIFY(!alice->engine().devices()->devices(bob->account().userId).isEmpty());
}

void TstCryptoEngine::oneTimeKeysToppedUp()
{
    auto alice = startPeer("alice");
    const auto countOf = [&](const CryptoPeer &p) {
        return userInfo(p.account().userId)["devices"][p.account().deviceId]["one_time_keys"].toInt();
    };
    // startPeer returned after the first upload, so the full stock of 50 one-time keys is already
    // on the server.
    QCOMPARE(countOf(*alice), 50);
    auto bob = startPeer("bob");
    const QString roomId = encryptedRoomWith(*alice, *bob);
    // Bob's first message claims one of Alice's keys; Alice replaces it after her next sync.
    QSignalSpy uploads(&alice->engine(), &CryptoEngine::keysUploaded);
    // Bob has to open an Olm session with Alice to hand her his room key. That takes one key and
    // leaves 49 on the server.
    bob->send(roomId, "claims a key");
    QTRY_VERIFY_WITH_TIMEOUT(alice->findMessage(roomId, "claims a key"), 15000);
    // The spy is newer than the first upload, so a signal here means the top-up, from 49 back to
    // 50. The count alone would not do, since it also reads 50 before the key is claimed.
    QTRY_VERIFY_WITH_TIMEOUT(uploads.size() >= 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(*alice), 50, 10000);
}

void TstCryptoEngine::restartKeepsKeys()
{
    auto alice = startPeer("alice");
    auto bob = startPeer("bob");
    const QString roomId = encryptedRoomWith(*alice, *bob);
    alice->send(roomId, "before restart");
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "before restart"), 15000);
    const QString curve = bob->engine().identityKeys().curve25519;

    // The same peer object is stopped and started with the same account and directory, so whatever
    // it knows afterwards has to come from its store.
    bob->stop();
    QString error;
    QVERIFY2(bob->start(&error), qPrintable(error));
    // A newly created account would have another Curve25519 key, and the Olm sessions that Alice
    // holds for the old one would lead nowhere.
    QCOMPARE(bob->engine().identityKeys().curve25519, curve);
    // The fresh in-memory sync cache brings the old event again; the stored key opens it.
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "before restart"), 15000);

    alice->send(roomId, "after restart");
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "after restart"), 15000);
    // Reading is not enough to show recovery: for a reply, Bob must also encrypt and share a room
    // key from his reloaded state.
    bob->send(roomId, "bob is back");
    QTRY_VERIFY_WITH_TIMEOUT(alice->findMessage(roomId, "bob is back"), 15000);
}

namespace {

// The key is taken from a throwaway account, so each call gives a different identity. Its private
// half is lost at once, which is fine because nothing here is signed with it.
QJsonObject masterKey(const QString &userId)
{
    const QString key = Account::create().identityKeys().ed25519;
    return {{"user_id", userId}, {"usage", QJsonArray{"master"}}, {"keys", QJsonObject{{"ed25519:" + key, key}}}};
}

} // namespace

void TstCryptoEngine::identityChangeNeedsApproval()
{
    auto alice = startPeer("alice");
    auto bob = startPeer("bob");
    // The shared encrypted room is what gives Alice a reason to follow Bob's keys; the room ID
    // itself is not needed.
    encryptedRoomWith(*alice, *bob);
    const QJsonObject first = masterKey(bob->account().userId);
    QCOMPARE(m_hs->request("POST", "/_matrix/client/v3/keys/device_signing/upload",
                           bob->account().accessToken, {{"master_key", first}}).status, 200);
    // The single entry is named after the key itself, so its value is reached through begin()
    // instead of by name.
    const QString firstKey = first["keys"].toObject().begin().value().toString();
    QTRY_COMPARE_WITH_TIMEOUT(alice->engine().devices()->masterKey(bob->account().userId), firstKey, 10000);
    QVERIFY(!alice->engine().identityNeedsApproval(bob->account().userId)); // first sight is accepted

    // The spy is made after the first identity has settled, so just the replacement can be
    // counted.
    QSignalSpy changed(&alice->engine(), &CryptoEngine::identityNeedsApprovalChanged);
    const QJsonObject auth{{"type", "m.login.password"},
                           {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", bob->account().userId}}},
                           {"password", FakeHomeserver::defaultPassword()}};
    QCOMPARE(m_hs->request("POST", "/_matrix/client/v3/keys/device_signing/upload", bob->account().accessToken,
                           {{"master_key", masterKey(bob->account().userId)}, {"auth", auth}}).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10000);
    QCOMPARE(changed.first().first().toString(), bob->account().userId);
    QVERIFY(alice->engine().identityNeedsApproval(bob->account().userId));

    QStringList told;
    const auto tell = [&](const QString &user) {
        // The listener hears of it before the identity is pinned.
        QVERIFY(alice->engine().identityNeedsApproval(user));
        // A failed check inside the lambda returns from the lambda alone. Nothing is appended
        // then, and the comparison of "told" fails too.
        told.append(user);
    };
    QVERIFY(alice->engine().acceptChangedIdentity(bob->account().userId, tell));
    QCOMPARE(told, QStringList{bob->account().userId});
    QVERIFY(!alice->engine().identityNeedsApproval(bob->account().userId));
    // With nothing left to approve, accepting returns false and leaves the listener alone. The
    // same holds for Alice's own ID, which has no change pending, so the list stays at one entry.
    QVERIFY(!alice->engine().acceptChangedIdentity(bob->account().userId, tell));
    QVERIFY(!alice->engine().acceptChangedIdentity(alice->account().userId, tell));
    QCOMPARE(told.size(), 1);
}

void TstCryptoEngine::ownNewDeviceChangesSelfTrust()
{
    auto alice = startPeer("alice");
    // Alice's first query of her own devices has to be over, or its outcome could be taken for the
    // effect of the new login.
    QTRY_VERIFY_WITH_TIMEOUT(!alice->engine().devices()->isOutdated(alice->account().userId), 10000);
    QSignalSpy selfTrust(&alice->engine(), &CryptoEngine::selfTrustChanged);

    const FakeReply login = m_hs->request(
        "POST", "/_matrix/client/v3/login", {},
        {{"type", "m.login.password"},
         {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", "alice"}}},
         {"password", FakeHomeserver::defaultPassword()}});
    QCOMPARE(login.status, 200);
    FakeAccount second{login.body["user_id"].toString(), login.body["device_id"].toString(),
                       login.body["access_token"].toString(), {}};
    CryptoPeer laptop(*m_hs, second, m_dir->path());
    // A login alone gives the account no device keys. The second device has to start and upload
    // them before Alice can list it.
    QVERIFY(laptop.start());

    QTRY_VERIFY_WITH_TIMEOUT(selfTrust.size() >= 1, 10000);
    // The account has two devices but the list has one entry: the engine leaves its own device
    // out.
    QTRY_VERIFY_WITH_TIMEOUT(alice->engine().devices()->devices(alice->account().userId).size() == 1, 10000);
    QCOMPARE(alice->engine().devices()->devices(alice->account().userId).first().deviceId, second.deviceId);
}

void TstCryptoEngine::recoversFromLostOlmSession()
{
    auto alice = startPeer("alice");
    auto bob = startPeer("bob");
    // A new room key with every message, so that each one travels over Olm.
    QJsonObject body = kEncryptedRoom;
    // A limit of one message means that m1 already uses its session up: the count reaches 1, so m2
    // needs a new session and a new key share, and m3 after it as well.
    body.insert("initial_state",
                QJsonArray{QJsonObject{{"type", "m.room.encryption"}, {"state_key", ""},
                                       {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"},
                                                               {"rotation_period_msgs", 1}}}}});
    const QString roomId = m_hs->createRoom(alice->account(), body);
    // encryptedRoomWith always uses the default room body, so the invite and the wait for both
    // views are done here by hand.
    invite(*alice, *bob, roomId);
    QTRY_COMPARE_WITH_TIMEOUT(joinedSeenBy(*alice, roomId), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(joinedSeenBy(*bob, roomId), 2, 10000);

    alice->send(roomId, "m1");
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "m1"), 15000);

    // Bob loses his Olm session with Alice (a restored backup, a broken disk).
    QVERIFY(bob->engine().store()->db().exec("DELETE FROM olm_sessions"));
    QSignalSpy uploads(&alice->engine(), &CryptoEngine::keysUploaded);
    // Alice still holds the old Olm session and sends the key for m2 over it. Bob lost only his
    // session table and not his account, so he is able to set up a new session.
    alice->send(roomId, "m2");
    // Bob cannot read m2's key; he starts a fresh session, which spends one of Alice's keys.
    QTRY_VERIFY_WITH_TIMEOUT(uploads.size() >= 1, 15000);
    // Alice learns of the fresh session only from Bob's next to-device message, which may come a
    // sync after her key top-up; m3 can travel over it only once she holds it.
    const QString bobKey = bob->engine().identityKeys().curve25519;
    QTRY_VERIFY_WITH_TIMEOUT(alice->engine().store()->olmSessions(bobKey).size() >= 2, 15000);
    QVERIFY(!bob->findMessage(roomId, "m2"));

    alice->send(roomId, "m3");
    QTRY_VERIFY_WITH_TIMEOUT(bob->findMessage(roomId, "m3"), 15000);
    // Checked again after m3: the new session serves later messages but does not bring back the
    // key that was lost with the old one.
    QVERIFY(!bob->findMessage(roomId, "m2"));
}

void TstCryptoEngine::failedUploadIsRetried()
{
    // The fault is set before the engine starts, because its first upload may follow at once. It
    // hits one request, so the next attempt gets through.
    QVERIFY(m_hs->injectFault("/keys/upload", FakeHomeserver::Fault::ServerError, 1));
    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    QVERIFY(alice.start());
    // The peer is started by hand, since startPeer would already have waited for the signal that
    // this test is about.
    QSignalSpy uploaded(&alice.engine(), &CryptoEngine::keysUploaded);
    QTRY_COMPARE_WITH_TIMEOUT(uploaded.size(), 1, 15000);
    const QJsonObject device = userInfo(alice.account().userId)["devices"][alice.account().deviceId].toObject();
    // The server's own record shows that the signal stood for an upload that arrived, and that the
    // retry brought both the device keys and the full set of one-time keys.
    QVERIFY(device["has_keys"].toBool());
    QCOMPARE(device["one_time_keys"].toInt(), 50);
}

// Q_OBJECT is used in this .cpp file and not in a header, so the generated .moc file has to be
// included after the class.
QTEST_GUILESS_MAIN(TstCryptoEngine)
#include "tst_crypto_engine.moc"
