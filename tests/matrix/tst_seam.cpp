// The encryption seam as the engine drives it: crypto input before room events, decryption and
// its retry when a key arrives, members of encrypted rooms, and "encrypting" before sending.
#include "matrix/Client.h"
#include "matrix/ScriptedServer.h"
#include "matrix/SyncFixtures.h"
#include "support/Waits.h"

#include <QTest>
#include <QTimer>

using quillo::test::kSlowMs;
using namespace quillo::matrix;
using namespace quillo::test::sync;
using quillo::test::ScriptedServer;

namespace {

const QString me = "@me:hs";
const QString ann = "@ann:hs";
const QString roomId = "!r:hs";

// Knows one session key; "decrypts" by reading the clear text out of the ciphertext field.
class FakeSeam : public EncryptionSeam
{
public:
    // Log of the calls in the order they came, which is how the tests check that crypto input is
    // handled before settings and decryption.
    QStringList calls;
    // A test adds an id here to play the arrival of a key; a session that is not listed fails to
    // decrypt.
    QSet<QString> knownSessions{"s1"};
    QStringList joined;
    // Kept instead of being answered, so that a test can look at the queue while encryption is
    // still under way and finish it when it chooses.
    Callback<EncryptionResult> pendingEncrypt;

    void processSync(const SyncCryptoInput &in) override
    {
        // One string holds the number of to-device events and the changed users, for example
        // "sync:1:@ann:hs" for one event and a changed Ann.
        calls << "sync:" + QString::number(in.toDeviceEvents.size()) + ":" + in.deviceListsChanged.join(',');
    }
    void setRoomEncryption(const QString &room, const QJsonObject &s) override
    {
        calls << "settings:" + room + ":" + s.value("algorithm").toString();
    }
    // Not written to the log. It keeps the joined list of the latest call alone, so its place in
    // the order is not checked.
    void setRoomMembers(const QString &, const QStringList &j, const QStringList &) override { joined = j; }
    DecryptionResult decrypt(const QString &, const QJsonObject &event) override
    {
        calls << "decrypt";
        const QJsonObject c = event.value("content").toObject();
        DecryptionResult r;
        // Set before the session is looked up, so that a failed result also says which session it
        // was waiting for.
        r.sessionId = c.value("session_id").toString();
        if (!knownSessions.contains(r.sessionId)) {
            r.failure = "missing room key";
            return r;
        }
        r.ok = true;
        r.senderKey = "curve-" + event.value("sender").toString();
        // The two sessions give different trust values, so a test can tell that the value from the
        // seam reaches the stored event.
        r.trust = r.sessionId == "s2" ? SenderTrust::Unauthenticated : SenderTrust::Authentic;
        r.type = "m.room.message";
        r.content = {{"msgtype", "m.text"}, {"body", c.value("ciphertext").toString()}};
        return r;
    }
    void encrypt(const QString &, const QString &, const QJsonObject &content, Callback<EncryptionResult> done) override
    {
        calls << "encrypt:" + content.value("body").toString();
        pendingEncrypt = done;
    }
};

// The clear text travels in the ciphertext field, where the fake's decrypt() picks it up. The
// sender is always Ann.
QJsonObject encrypted(const QString &id, const QString &session, const QString &clear)
{
    return ev(id, "m.room.encrypted", ann, {{"algorithm", "m.megolm.v1.aes-sha2"}, {"session_id", session}, {"ciphertext", clear}});
}

} // namespace

class TestSeam : public QObject
{
    Q_OBJECT
private slots:
    void decryptsAndRetriesWhenKeyArrives()
    {
        ClientConfig cfg;
        cfg.homeserver = QUrl("http://127.0.0.1:1");
        cfg.userId = me;
        Client c(cfg, SyncStore::openInMemory());
        FakeSeam seam;
        c.setEncryption(&seam);
        RoomBuilder b;
        b.stateEvents = {member("$m1", me, "join"), member("$m2", ann, "join"),
                         state("$enc", "m.room.encryption", "", ann, {{"algorithm", "m.megolm.v1.aes-sha2"}})};
        // The first event uses a session the fake knows, the second one it does not, so a single
        // batch shows both outcomes.
        b.timeline = {encrypted("$1", "s1", "hello"), encrypted("$2", "s2", "later")};
        const QJsonObject extra{{"to_device", QJsonObject{{"events", QJsonArray{QJsonObject{{"type", "m.room.encrypted"}}}}}},
                                {"device_lists", QJsonObject{{"changed", QJsonArray{ann}}}}};
        c.applySync(SyncResponse::fromJson(response("s1", {{roomId, b.json()}}, extra)));
        // Crypto input comes first, then the room's settings and members, then decryption.
        QCOMPARE(seam.calls.value(0), "sync:1:" + ann);
        QCOMPARE(seam.calls.value(1), "settings:" + roomId + ":m.megolm.v1.aes-sha2");
        // Ann comes first although the user's member event was fed first: the list does not follow
        // the order of the batch.
        QCOMPARE(seam.joined, QStringList({ann, me}));
        const Room *room = c.room(roomId);
        QCOMPARE(room->timeline().find("$1")->content.value("body").toString(), "hello");
        QCOMPARE(room->timeline().find("$1")->senderKey, "curve-" + ann);
        QCOMPARE(room->timeline().find("$1")->senderTrust, SenderTrust::Authentic);
        QCOMPARE(room->timeline().find("$2")->decryptionFailure, "missing room key");

        QStringList decrypted;
        connect(&c, &Client::eventsDecrypted, this, [&](const QString &, const QStringList &ids) { decrypted << ids; });
        // The key has to be known before the signal is sent, because the retry runs inside the
        // emit. The checks below follow at once, without waiting on the event loop.
        seam.knownSessions.insert("s2");
        emit seam.roomKeyReceived(roomId, "s2");
        // $1 was readable from the start and must not be reported again, so the list names $2
        // alone.
        QCOMPARE(decrypted, QStringList({"$2"}));
        QCOMPARE(room->timeline().find("$2")->content.value("body").toString(), "later");
        QCOMPARE(room->timeline().find("$2")->senderTrust, SenderTrust::Unauthenticated);
        QVERIFY(room->timeline().find("$2")->decryptionFailure.isEmpty());
    }

    // A first sync decrypts only what the room list shows (back to the newest message); the rest
    // when the timeline is read, reported then. Later batches are news: decrypted as they come.
    void firstSyncDefersOlderDecryption()
    {
        ClientConfig cfg;
        cfg.homeserver = QUrl("http://127.0.0.1:1");
        cfg.userId = me;
        Client c(cfg, SyncStore::openInMemory());
        FakeSeam seam;
        seam.knownSessions = {"s1"};
        c.setEncryption(&seam);
        QStringList live;
        // Records the type next to the id, because the type shows whether an event had been
        // decrypted by the time it was announced.
        connect(&c, &Client::liveEvent, this, [&](const QString &, const RoomEvent &e) { live << e.eventId + ":" + e.type; });
        QStringList decrypted;
        connect(&c, &Client::eventsDecrypted, this, [&](const QString &, const QStringList &ids) { decrypted << ids; });
        RoomBuilder b;
        b.stateEvents = {member("$m1", me, "join"), member("$m2", ann, "join"),
                         state("$enc", "m.room.encryption", "", ann, {{"algorithm", "m.megolm.v1.aes-sha2"}})};
        // Both events use the known session, so one that stays encrypted was put off and did not
        // fail.
        b.timeline = {encrypted("$1", "s1", "one"), encrypted("$2", "s1", "two")};
        c.applySync(SyncResponse::fromJson(response("s1", {{roomId, b.json()}})));
        // One call for two events: $2 is the newest and turns out to be a message, so the search
        // for something to show stops there.
        QCOMPARE(seam.calls.count("decrypt"), 1);
        QCOMPARE(live, QStringList({"$1:m.room.encrypted", "$2:m.room.message"}));
        const Room *room = c.room(roomId);
        // The order of these checks matters. recentTimeline() looks at the room without setting
        // off the decryption that is still due, while timeline() below does set it off.
        QVERIFY(!room->timelineLoaded());
        QVERIFY(room->recentTimeline().find("$1")->decryptionFailure.isEmpty()); // waiting, not failed

        QCOMPARE(room->timeline().find("$1")->content.value("body").toString(), "one");
        QCOMPARE(seam.calls.count("decrypt"), 2);
        // The event is readable as soon as timeline() returns, but the signal may come later,
        // hence the wait. For a key that arrives, the report comes at once.
        QTRY_COMPARE_WITH_TIMEOUT(decrypted, QStringList({"$1"}), quillo::test::kSlowMs);

        live.clear();
        RoomBuilder next;
        // The same pair of events as in the first batch, but now both must be decrypted before
        // they are announced, not just the newest.
        next.timeline = {encrypted("$4", "s1", "four"), encrypted("$5", "s1", "five")};
        c.applySync(SyncResponse::fromJson(response("s2", {{roomId, next.json()}})));
        QCOMPARE(live, QStringList({"$4:m.room.message", "$5:m.room.message"}));
    }

    void sendsThroughEncryptingState()
    {
        ScriptedServer server([](const ScriptedServer::Request &r) {
            ScriptedServer::Answer a;
            a.body = r.target.contains("/send/") ? R"({"event_id":"$sent"})" : "{}";
            return a;
        });
        ClientConfig cfg;
        cfg.homeserver = QUrl(server.baseUrl());
        cfg.userId = me;
        Client c(cfg, SyncStore::openInMemory());
        FakeSeam seam;
        RoomBuilder b;
        b.stateEvents = {member("$m1", me, "join"), state("$enc", "m.room.encryption", "", me, {{"algorithm", "m.megolm.v1.aes-sha2"}})};
        // The client learns that the room is encrypted before it has an engine, which sets up the
        // refusal below.
        c.applySync(SyncResponse::fromJson(response("s1", {{roomId, b.json()}})));

        // Without an engine an encrypted room refuses to send in clear.
        const QString refused = c.send(roomId, "m.room.message", {{"body", "x"}});
        QCOMPARE(c.sendQueue().find(refused)->status, "not_sent");
        QCOMPARE(c.sendQueue().find(refused)->error, "Encryption is not ready on this device yet.");
        QVERIFY(c.sendQueue().cancel(refused));

        // The engine comes after the room's settings were synced, and the next send must still go
        // through it.
        c.setEncryption(&seam);
        const QString txn = c.send(roomId, "m.room.message", {{"body", "secret"}});
        // The entry stays in this state until the callback is called, since the fake has only
        // stored it.
        QCOMPARE(c.sendQueue().find(txn)->status, "encrypting");
        QVERIFY(seam.pendingEncrypt);
        seam.pendingEncrypt(EncryptionResult{{{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "zzz"}}, {}});
        QTRY_COMPARE_WITH_TIMEOUT(c.sendQueue().find(txn)->status, QString("sent"), kSlowMs);
        const auto &put = server.requests().last();
        // The address must name the encrypted type, not the m.room.message that was asked for, and
        // carry the same transaction id that send() returned.
        QVERIFY2(put.target.contains("/send/m.room.encrypted/" + QUrl::toPercentEncoding(txn)), put.target.constData());
        QVERIFY(!put.body.contains("secret"));
    }

    void sendToUnsyncedRoomWaitsForItsState()
    {
        // A room made a moment ago is not in the client until the sync brings it; whether it is
        // encrypted is unknown until then, so nothing may leave in clear.
        ScriptedServer server([](const ScriptedServer::Request &r) {
            ScriptedServer::Answer a;
            a.body = r.target.contains("/send/") ? R"({"event_id":"$sent"})" : "{}";
            return a;
        });
        ClientConfig cfg;
        cfg.homeserver = QUrl(server.baseUrl());
        cfg.userId = me;
        Client c(cfg, SyncStore::openInMemory());
        FakeSeam seam;
        c.setEncryption(&seam);
        const QString txn = c.send(roomId, "m.room.message", {{"body", "early words"}});
        // Queued, not refused: an engine is there, but the room's state is not known yet.
        QCOMPARE(c.sendQueue().find(txn)->status, "queued");

        RoomBuilder b;
        b.stateEvents = {member("$m1", me, "join"), state("$enc", "m.room.encryption", "", me, {{"algorithm", "m.megolm.v1.aes-sha2"}})};
        c.applySync(SyncResponse::fromJson(response("s1", {{roomId, b.json()}})));
        // The sync that brings the room also sets the waiting message going, with no second call
        // to send(). It goes to the engine and not straight to the server.
        QCOMPARE(c.sendQueue().find(txn)->status, "encrypting");
        QVERIFY(seam.pendingEncrypt);
        // The fake has not answered the encryption, so no request made up to now may contain the
        // text. The whole record is searched, not just the sends.
        for (const auto &r : server.requests())
            QVERIFY2(!r.body.contains("early words"), r.target.constData());
    }
};

QTEST_MAIN(TestSeam)
#include "tst_seam.moc"
