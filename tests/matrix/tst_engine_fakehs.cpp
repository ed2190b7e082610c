// The engine against the fake homeserver: timelines built by a real server (edits, reactions,
// redactions, threads, receipts, gaps), the send queue under faults, and the sync loop's states.
#include "matrix/Client.h"
#include "support/FakeHomeserver.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::matrix;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;

namespace {

// Room and event ids contain characters such as ! and : that must be escaped in a URL path. The
// escaped form is plain ASCII, so the Latin-1 conversion loses nothing.
QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// A running fake homeserver with two users in one room, plus a directory for client caches. A test
// declares its Scene before its clients, so that the clients are destroyed first and never outlive
// the server or the directory.
struct Scene
{
    FakeHomeserver hs;
    FakeAccount alice, bob;
    QString roomId;
    QTemporaryDir dir;

    bool setUp()
    {
        if (!hs.start())
            return false;
        alice = hs.createUser("alice");
        bob = hs.createUser("bob");
        // The public_chat preset lets bob join below without an invite.
        roomId = hs.createRoom(alice, {{"name", "Lab"}, {"preset", "public_chat"}});
        return !roomId.isEmpty() && hs.join(bob, roomId);
    }

    std::unique_ptr<Client> client(const FakeAccount &who, int timelineLimit = 30)
    {
        ClientConfig cfg;
        cfg.homeserver = hs.baseUrl();
        cfg.userId = who.userId;
        cfg.deviceId = who.deviceId;
        cfg.accessToken = who.accessToken;
        cfg.timelineLimit = timelineLimit;
        // The directory is shared and the passphrase-like second argument is built from user and
        // device, so a second client for the same account opens the same store. The restart tests
        // depend on this.
        auto c = std::make_unique<Client>(cfg, SyncStore::open(dir.path(), "quillo-sync:" + who.userId + "|" + who.deviceId));
        // Short waits keep the tests that inject faults well inside their timeouts.
        c->syncLoop().setBackoff(100, 400);
        c->syncLoop().setPollTimeoutMs(2000);
        c->sendQueue().setAutoRetry(3, 100);
        return c;
    }

    QString send(const FakeAccount &who, const QString &type, const QJsonObject &content)
    {
        // The counter is static so that every send has a new transaction id, across tests too. A
        // homeserver treats a repeated id from the same device as the same send and would add no
        // new event.
        static int n = 0;
        const auto r = hs.request("PUT", "/_matrix/client/v3/rooms/" + enc(roomId) + "/send/" + type + "/t" + QString::number(++n),
                                  who.accessToken, content);
        // A failed request has no event_id and gives an empty string, which the caller has to
        // check if it matters.
        return r.body.value("event_id").toString();
    }
};

// The fixed fields are inserted after extra and win over it; extra supplies what a relation type
// needs besides, such as the key of a reaction.
QJsonObject rel(const QString &relType, const QString &target, const QJsonObject &extra = {})
{
    QJsonObject r = extra;
    r.insert("rel_type", relType);
    r.insert("event_id", target);
    return r;
}

QJsonObject textContent(const QString &body)
{
    return {{"msgtype", "m.text"}, {"body", body}};
}

QJsonObject editContent(const QString &target, const QString &body)
{
    return {{"msgtype", "m.text"}, {"body", "* " + body}, {"m.new_content", textContent(body)},
            {"m.relates_to", rel("m.replace", target)}};
}

// Lists the text of plain messages in timeline order. Events with a relation are left out, so
// edits and thread replies don't appear, and an edited message shows its original body because
// withEdits isn't applied.
QStringList messageBodies(const Room *room)
{
    QStringList out;
    for (const RoomEvent &e : room->timeline().events())
        if (e.type == "m.room.message" && !e.relation)
            out << e.content.value("body").toString();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and each one builds its own Scene, so rooms, faults
// and caches aren't carried from one to the next.
class TestEngineFakehs : public QObject
{
    Q_OBJECT
private slots:
    // Checks the same relations three times: from the first sync, after live changes, and after a
    // restart from the cache alone.
    void relationsFromServer()
    {
        Scene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        const QString msg = s.send(s.bob, "m.room.message", textContent("helo"));
        const QString root = s.send(s.bob, "m.room.message", textContent("thread root"));
        s.send(s.bob, "m.room.message", editContent(msg, "hello"));
        s.send(s.alice, "m.room.message", editContent(msg, "forged")); // not the sender: ignored
        const QString like = s.send(s.alice, "m.reaction", {{"m.relates_to", rel("m.annotation", msg, {{"key", "👍"}})}});
        s.send(s.bob, "m.reaction", {{"m.relates_to", rel("m.annotation", msg, {{"key", "👍"}})}});
        const QString reply1 = s.send(s.bob, "m.room.message", {{"msgtype", "m.text"}, {"body", "r1"}, {"m.relates_to", rel("m.thread", root)}});
        const QString secret = s.send(s.bob, "m.room.message", textContent("oops"));
        QVERIFY(!reply1.isEmpty() && !like.isEmpty());

        auto c = s.client(s.alice);
        QSignalSpy prepared(c.get(), &Client::syncStateChanged);
        c->startSync();
        // The room is tested first because it is null until a sync has delivered it. Waiting for
        // secret, the last event sent, means the earlier ones can be checked right after.
        QTRY_VERIFY_WITH_TIMEOUT(c->room(s.roomId) && c->room(s.roomId)->timeline().find(secret), 15000);
        Room *room = c->room(s.roomId);
        QCOMPARE(room->displayName(), "Lab");
        // The stored event keeps its own content; withEdits gives the view with the latest valid
        // edit. Getting hello rather than forged shows that alice's later edit of bob's message
        // was refused.
        QCOMPARE(room->withEdits(*room->timeline().find(msg)).content.value("body").toString(), "hello");
        // Both users reacted with the same key, so the first group holds two senders.
        QCOMPARE(room->relations().reactions(msg).value(0).senders.size(), 2);
        QCOMPARE(room->relations().thread(root)->replyCount, 1);

        // Live: a second reply from me, my reaction withdrawn, a message redacted.
        QStringList threadReplies;
        // Connected only after the first sync, so it records live replies alone. Root and reply id
        // are joined into one string to compare both at once.
        connect(c.get(), &Client::threadReply, this, [&](const QString &, const QString &r, const RoomEvent &e) { threadReplies << r + e.eventId; });
        const QString reply2 = s.send(s.alice, "m.room.message", {{"msgtype", "m.text"}, {"body", "r2"}, {"m.relates_to", rel("m.thread", root)}});
        QVERIFY(s.hs.request("PUT", QString("/_matrix/client/v3/rooms/%1/redact/%2/x1").arg(enc(s.roomId), enc(like)), s.alice.accessToken, {}).status == 200);
        QVERIFY(s.hs.request("PUT", QString("/_matrix/client/v3/rooms/%1/redact/%2/x2").arg(enc(s.roomId), enc(secret)), s.bob.accessToken, {}).status == 200);
        // This redaction is the last of the three requests, so once it has arrived the reply and
        // the withdrawn reaction can be compared without further waiting.
        QTRY_VERIFY_WITH_TIMEOUT(room->timeline().find(secret)->redacted, 15000);
        QCOMPARE(threadReplies, QStringList({root + reply2}));
        QCOMPARE(room->relations().thread(root)->replyCount, 2);
        // Only reply2 came from alice, so this flag depends on her own reply being counted.
        QVERIFY(room->relations().thread(root)->participated);
        QCOMPARE(room->relations().reactions(msg).value(0).senders, QStringList({s.bob.userId}));
        QVERIFY(!room->timeline().find(secret)->content.contains("body"));

        // The same picture after a restart from the cache.
        c.reset();
        auto again = s.client(s.alice);
        // No sync is started on this client, so everything compared below can only come from the
        // cache.
        again->restoreFromCache();
        Room *restored = again->room(s.roomId);
        QCOMPARE(restored->withEdits(*restored->timeline().find(msg)).content.value("body").toString(), "hello");
        QCOMPARE(restored->relations().reactions(msg).value(0).senders, QStringList({s.bob.userId}));
        QCOMPARE(restored->relations().thread(root)->replyCount, 2);
        QVERIFY(restored->timeline().find(secret)->redacted);
    }

    // Leaves a client behind by more messages than its timeline limit, then pages back until the
    // whole history is there again.
    void limitedGapThenPaginationLosesNothing()
    {
        Scene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        s.send(s.bob, "m.room.message", textContent("m0"));
        {
            // This client lives only for the block: it caches m0 and its sync position, then is
            // destroyed so that the next messages are missed.
            auto c = s.client(s.alice, 5);
            c->startSync();
            QTRY_VERIFY_WITH_TIMEOUT(c->room(s.roomId) && messageBodies(c->room(s.roomId)).contains("m0"), 15000);
        }
        QStringList sent{"m0"};
        for (int i = 1; i <= 12; ++i) {
            s.send(s.bob, "m.room.message", textContent(QString("m%1").arg(i)));
            sent << QString("m%1").arg(i);
        }
        auto c = s.client(s.alice, 5);
        c->restoreFromCache();
        // The spy is set up after the restore, so a recorded state change belongs to the new sync.
        QSignalSpy states(c.get(), &Client::syncStateChanged);
        c->startSync();
        QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), 15000);
        Room *room = c->room(s.roomId);
        // The batch was limited: the run starts over with the newest five, no hole kept.
        QCOMPARE(messageBodies(room), sent.mid(8));
        // Stops at the start of the room. The bound of 20 pages makes a pagination that never gets
        // there fail below instead of looping forever.
        for (int guard = 0; guard < 20 && !room->timeline().atStart(); ++guard) {
            std::optional<Result<int>> r;
            // The callback writes to r by reference, so the wait below has to finish before this
            // round of the loop ends.
            c->paginateBack(s.roomId, 4, Callback<Result<int>>(this, [&](Result<int> x) { r = x; }));
            QTRY_VERIFY_WITH_TIMEOUT(r.has_value(), 15000);
            QVERIFY(r->ok());
        }
        QVERIFY(room->timeline().atStart());
        // Comparing the full list checks order as well as content: a message lost, repeated or put
        // in the wrong place by the page joins would fail.
        QCOMPARE(messageBodies(room), sent);
    }

    // Sends three kinds of receipt for one event and checks which of them alice's client gets to
    // see.
    void receiptsPublicPrivateThreaded()
    {
        Scene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        const QString ev = s.send(s.alice, "m.room.message", textContent("read me"));
        auto c = s.client(s.alice);
        c->startSync();
        QTRY_VERIFY_WITH_TIMEOUT(c->room(s.roomId) && c->room(s.roomId)->timeline().find(ev), 15000);
        auto receipt = [&](const FakeAccount &who, const QString &type, const QJsonObject &body) {
            return s.hs.request("POST", QString("/_matrix/client/v3/rooms/%1/receipt/%2/%3").arg(enc(s.roomId), type, enc(ev)),
                                who.accessToken, body).status;
        };
        // Bob's private receipt goes out before the two that are waited for, so its absence later
        // isn't just a matter of it being late.
        QCOMPARE(receipt(s.bob, "m.read.private", {}), 200);
        QCOMPARE(receipt(s.bob, "m.read", {{"thread_id", "main"}}), 200);
        QCOMPARE(receipt(s.alice, "m.read.private", {}), 200);
        const Room *room = c->room(s.roomId);
        // Bob's receipt was sent with the thread id main and has to be looked up under it; alice's
        // had none and is found without one.
        QTRY_VERIFY_WITH_TIMEOUT(room->receipts().get(s.bob.userId, "m.read", "main").has_value(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(room->receipts().get(s.alice.userId, "m.read.private").has_value(), 15000);
        // Another user's private receipt never reaches us.
        QVERIFY(!room->receipts().get(s.bob.userId, "m.read.private"));
        QCOMPARE(room->receipts().readersOf(ev), QStringList({s.bob.userId}));
    }

    // Checks that a message survives failed attempts without being posted twice, and that one
    // which has given up can be retried by hand.
    void sendQueueRetriesWithTheSameTransaction()
    {
        Scene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        auto c = s.client(s.alice);
        c->startSync();
        QTRY_VERIFY_WITH_TIMEOUT(c->room(s.roomId), 15000);
        // Three different failures stand in the way of a single message: a server error, a rate
        // limit and a dropped connection.
        QVERIFY(s.hs.injectFault("/send/", FakeHomeserver::Fault::ServerError, 1, 0, "PUT"));
        QVERIFY(s.hs.injectFault("/send/", FakeHomeserver::Fault::RateLimit, 1, 50, "PUT"));
        QVERIFY(s.hs.injectFault("/send/", FakeHomeserver::Fault::Drop, 1, 0, "PUT"));
        QStringList statuses;
        // Connected before the send so that the early statuses are recorded. The echo may already
        // be gone when the signal arrives, hence the null check.
        connect(c.get(), &Client::echoChanged, this, [&](const QString &, const QString &txn) {
            if (const LocalEcho *e = c->sendQueue().find(txn))
                statuses << e->status;
        });
        const QString txn = c->send(s.roomId, "m.room.message", textContent("persistent"));
        QTRY_VERIFY_WITH_TIMEOUT(messageBodies(c->room(s.roomId)).contains("persistent"), 20000);
        // The local echo has to disappear once the server's copy is in the timeline; otherwise the
        // message would be shown twice.
        QTRY_VERIFY_WITH_TIMEOUT(!c->sendQueue().find(txn), 5000);
        // The retries reuse the transaction id, so the server holds one event for it despite
        // several attempts.
        QCOMPARE(s.hs.txnCount(txn, s.roomId), 1);
        QCOMPARE(messageBodies(c->room(s.roomId)).count("persistent"), 1);
        QVERIFY(statuses.contains("sending"));

        // A permanent refusal ends as "not_sent" and stays until retried.
        QVERIFY(s.hs.injectFault("/send/", FakeHomeserver::Fault::ServerError, 10, 0, "PUT"));
        const QString failing = c->send(s.roomId, "m.room.message", textContent("later"));
        QTRY_COMPARE_WITH_TIMEOUT(c->sendQueue().find(failing)->status, QString("not_sent"), 20000);
        QVERIFY(c->sendQueue().find(failing)->error.contains("HTTP 5"));
        // Leftover faults would make the manual retry fail as well, so they are cleared first.
        QVERIFY(s.hs.clearFaults());
        QVERIFY(c->sendQueue().retry(failing));
        QTRY_VERIFY_WITH_TIMEOUT(messageBodies(c->room(s.roomId)).contains("later"), 20000);
        // The manual retry kept the original transaction id too, since the server finds the
        // message under it.
        QCOMPARE(s.hs.txnCount(failing, s.roomId), 1);
    }

    // Follows the sync states through a run of failures and back, then stops the loop during a
    // poll.
    void syncBacksOffAndRecovers()
    {
        Scene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        auto c = s.client(s.alice);
        QStringList states;
        // Connected before startSync so that the list holds every state from the first one on; the
        // order checks below rely on that.
        connect(c.get(), &Client::syncStateChanged, this, [&](const QString &st) { states << st; });
        c->startSync();
        QTRY_VERIFY_WITH_TIMEOUT(states.contains("PREPARED"), 15000);
        QVERIFY(s.hs.injectFault("/sync", FakeHomeserver::Fault::ServerError, 2, 0, "GET"));
        QVERIFY(s.hs.injectFault("/sync", FakeHomeserver::Fault::Drop, 2, 0, "GET"));
        // The poll in flight ends within its timeout; the next ones meet the faults.
        QTRY_VERIFY_WITH_TIMEOUT(states.contains("ERROR"), 30000);
        // Sent once the client is in the error state, so finding it proves that syncing resumed
        // and missed nothing in between.
        const QString ev = s.send(s.bob, "m.room.message", textContent("after the storm"));
        QTRY_VERIFY_WITH_TIMEOUT(c->room(s.roomId)->timeline().find(ev), 30000);
        const int reconnecting = int(states.indexOf("RECONNECTING"));
        // indexOf gives -1 if the state never came, and 0 is ruled out because PREPARED has to
        // come earlier. In PREPARED, SYNCING, RECONNECTING, ERROR the index is 2.
        QVERIFY2(reconnecting > 0, qPrintable(states.join(',')));
        // Searching from that index requires an ERROR after the first RECONNECTING, so a single
        // failure isn't reported as an error straight away.
        QVERIFY(states.indexOf("ERROR", reconnecting) > reconnecting);
        QCOMPARE(states.last(), "SYNCING");

        // Stopping aborts the long poll in flight at once.
        QVERIFY(s.hs.injectFault("/sync", FakeHomeserver::Fault::Hang, 1, 60000, "GET"));
        // Turns the event loop for a moment so that a poll can be under way when stop is called.
        QTest::qWait(300);
        c->stop();
        // Compared without waiting: stop has to end the requests before it returns, not merely ask
        // them to finish.
        QCOMPARE(c->http().inFlight(), 0);
        QCOMPARE(c->syncState(), "STOPPED");
    }
};

// The test class is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestEngineFakehs)
#include "tst_engine_fakehs.moc"
