// Read markers, typing notices and the repair of stuck unread counts against the fake
// homeserver: private receipts only, the counts they clear, and what is left alone.
#include "SendingScene.h"
#include "client/ChatClient.h"
#include "client/messages/ReadMarkers.h"
#include "client/messages/StuckUnread.h"
#include "client/messages/Typing.h"

using namespace quillo::client;
using namespace quillo::test;

namespace {

// An empty relation is left out altogether, so a plain message has no "m.relates_to" key.
QJsonObject text(const QString &body, const QJsonObject &relation = {})
{
    QJsonObject c { { "msgtype", "m.text" }, { "body", body } };
    if (!relation.isEmpty())
        c.insert("m.relates_to", relation);
    return c;
}

} // namespace

class TestReadMarkers : public QObject {
    Q_OBJECT
private slots:
    // The receipt passes through two stages here: assumed as soon as markRead() is called, then
    // real once the sync brings it back.
    void markReadSendsAPrivateReceiptThatClearsTheCount()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        s.send(s.bob, s.room, "m.room.message", text("one"));
        const QString last = s.send(s.bob, s.room, "m.room.message", text("two"));
        // Waiting for 2 makes sure "two" has arrived; otherwise the receipt could name "one" as
        // the newest event.
        QTRY_COMPARE_WITH_TIMEOUT(s.roomOf(s.room)->unread().notificationCount, 2, 15000);

        Answer<bool> a;
        markRead(s.client.get(), s.room, a.callback());
        // Recorded here before the server answers, as assumed only.
        const auto assumed = s.roomOf(s.room)->receipts().assumed(s.alice.userId, "m.read.private");
        // No event loop has run since markRead(), so the server's answer cannot have been handled
        // yet.
        QVERIFY(assumed);
        QCOMPARE(assumed->eventId, last);
        QVERIFY(!s.roomOf(s.room)->receipts().get(s.alice.userId, "m.read.private"));
        QVERIFY(a.wait());
        QVERIFY(*a.value);
        // Comparing the whole list also proves that exactly one receipt went out and that no
        // public one went with it.
        QCOMPARE(s.requests("/receipt/"),
            QStringList { "POST /_matrix/client/v3/rooms/" + s.room + "/receipt/m.read.private/" + last });
        QTRY_COMPARE_WITH_TIMEOUT(s.roomOf(s.room)->unread().notificationCount, 0, 15000);
        // Once the sync reports it the receipt is real and the assumed one is gone.
        QTRY_VERIFY_WITH_TIMEOUT(s.roomOf(s.room)->receipts().get(s.alice.userId, "m.read.private").has_value(), 15000);
        QCOMPARE(s.roomOf(s.room)->receipts().get(s.alice.userId, "m.read.private")->eventId, last);
        QVERIFY(!s.roomOf(s.room)->receipts().assumed(s.alice.userId, "m.read.private"));
    }

    // While a message of Alice's is still unsent, markRead() answers false and leaves no receipt
    // behind, neither real nor assumed.
    void markReadWithAPendingEchoSendsNothing()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        // Holds the send for 1.5 s, so the message is still a local echo without an event id when
        // markRead() runs.
        QVERIFY(s.hs.injectFault("/send/", FakeHomeserver::Fault::Hang, 1, 1500));
        s.client->send(s.room, "m.room.message", text("on its way"));
        // Also an expectation: the test fails if this warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, "markRead: partial failure clearing receipts");
        Answer<bool> a;
        markRead(s.client.get(), s.room, a.callback());
        QVERIFY(a.wait());
        QVERIFY(!*a.value);
        QVERIFY(s.requests("/receipt/").isEmpty());
        QVERIFY(!s.roomOf(s.room)->receipts().get(s.alice.userId, "m.read.private"));
        QVERIFY(!s.roomOf(s.room)->receipts().assumed(s.alice.userId, "m.read.private"));
    }

    void markThreadReadUsesAThreadedReceipt()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        // Sent before the client starts, so the thread already exists on the server at the first
        // sync.
        const QString root = s.send(s.bob, s.room, "m.room.message", text("root"));
        // The relation moves this message into the thread, so the unread counts split: 1 for the
        // thread, 1 for the root in the main timeline.
        const QString reply = s.send(s.bob, s.room, "m.room.message",
            text("in thread", { { "rel_type", "m.thread" }, { "event_id", root } }));
        QVERIFY(s.start());
        QVERIFY(s.sees(s.room, reply));
        QTRY_COMPARE_WITH_TIMEOUT(s.roomOf(s.room)->threadUnread().value(root).notificationCount, 1, 15000);

        // No such thread: nothing happens.
        Answer<bool> none;
        markThreadRead(s.client.get(), s.room, "$nothread", none.callback());
        // The callback still has to run for an unknown thread, with false, or a caller would wait
        // forever.
        QVERIFY(none.wait());
        QVERIFY(!*none.value);

        Answer<bool> a;
        markThreadRead(s.client.get(), s.room, root, a.callback());
        // Receipts are kept per thread, with the root's id as the last argument. The receipt
        // itself names the newest reply, not the root.
        const auto assumed = s.roomOf(s.room)->receipts().assumed(s.alice.userId, "m.read.private", root);
        QVERIFY(assumed);
        QCOMPARE(assumed->eventId, reply);
        QVERIFY(a.wait());
        QVERIFY(*a.value);
        // One request in total, so the call for the unknown thread above sent nothing either.
        QCOMPARE(s.requests("/receipt/").size(), 1);
        QVERIFY(s.requests("/receipt/m.read/").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(s.roomOf(s.room)->threadUnread().value(root).notificationCount, 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(s.roomOf(s.room)->receipts().get(s.alice.userId, "m.read.private", root).has_value(), 15000);
        QCOMPARE(s.roomOf(s.room)->receipts().get(s.alice.userId, "m.read.private", root)->eventId, reply);
        // The main timeline stays unread.
        QCOMPARE(s.roomOf(s.room)->unread().notificationCount, 1);
    }

    // A room counts as stuck when the client has it at 0 while the server still reports unread
    // messages. The three rooms cover the cases: stuck, really unread, and nothing unread at all.
    void clearStuckUnreadClearsOnlyRoomsReadHere()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        const QString quiet = s.hs.createRoom(s.alice, { { "name", "Quiet" }, { "preset", "public_chat" } });
        QVERIFY(s.hs.join(s.bob, quiet));
        s.send(s.bob, s.room, "m.room.message", text("stuck"));
        s.send(s.bob, s.secret, "m.room.message", text("really unread"));
        QVERIFY(s.start());
        QTRY_VERIFY_WITH_TIMEOUT(s.roomOf(s.room)->unread().notificationCount == 1
                && s.roomOf(s.secret)->unread().notificationCount == 1 && s.roomOf(quiet),
            15000);
        // Read here, not on the server.
        s.roomOf(s.room)->setUnread({ 0, 0 }, {});
        // Empties the server's request log, so the checks below see only what the repair sends.
        s.hs.control("DELETE", "/requests");

        Answer<QJsonObject> a;
        clearStuckUnread(s.client.get(), a.callback(), 0);
        QVERIFY(a.wait());
        // The secret room is at 1 on both sides and the quiet one has nothing to clear, so neither
        // may be listed.
        QCOMPARE(a.value->value("cleared").toArray(), QJsonArray { s.room });
        // The receipt names the last event of the timeline, which covers everything before it.
        QCOMPARE(s.requests("/receipt/"),
            QStringList { "POST /_matrix/client/v3/rooms/" + s.room + "/receipt/m.read.private/"
                + s.roomOf(s.room)->timeline().last()->eventId });
        QTRY_COMPARE_WITH_TIMEOUT(s.roomOf(s.room)->unread().notificationCount, 0, 15000);
        QCOMPARE(s.roomOf(s.secret)->unread().notificationCount, 1);

        // A failed sync ends it with nothing cleared.
        s.client->syncLoop().stop();
        // Makes the secret room a stuck one as well. An empty result then comes from the failed
        // sync and not from a lack of candidates.
        s.roomOf(s.secret)->setUnread({ 0, 0 }, {});
        // Several failures are lined up in case the request is repeated. The sync loop was stopped
        // first so that its own polls cannot use them up.
        QVERIFY(s.hs.injectFault("/sync$", FakeHomeserver::Fault::ServerError, 5));
        Answer<QJsonObject> failed;
        clearStuckUnread(s.client.get(), failed.callback(), 0);
        QVERIFY(failed.wait());
        QCOMPARE(failed.value->value("cleared").toArray(), QJsonArray {});
    }

    // Here the scene supplies only the server and the folder; the ChatClient makes its own
    // connection, so start() is not called.
    void repairRunsAfterTheFirstSyncOfTheChatClient()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        s.send(s.bob, s.room, "m.room.message", text("stuck"));
        ChatClientEnv env;
        env.databaseFolder = s.dir.path();
        ChatClient chat(env);
        FirstSyncWork work;
        work.clearStuckUnread = stuckUnreadWork();
        chat.setFirstSyncWork(work);
        EventHooks hooks;
        chat.startChat(
            { s.hs.baseUrl().toString(), s.alice.userId, s.alice.deviceId, s.alice.accessToken, {}, {} },
            hooks);
        // The count of 1 must have arrived before it is set to 0 below, or the first sync would
        // overwrite the 0 and the room would not look stuck.
        QTRY_VERIFY_WITH_TIMEOUT(chat.isReady() && chat.client()->room(s.room)
                && chat.client()->room(s.room)->unread().notificationCount == 1,
            15000);
        chat.client()->room(s.room)->setUnread({ 0, 0 }, {});
        QTRY_VERIFY_WITH_TIMEOUT(!s.requests("/receipt/m.read.private/").isEmpty(), 30000); // runs 5 s after start
        chat.stopChat();
    }

    // Both notices are checked by their way back through the sync, not by the request alone.
    void typingNotices()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        quillo::matrix::Room *room = s.roomOf(s.room);
        sendTyping(s.client.get(), s.room, true);
        // The list is not filtered for the own user: Alice sees her own id in it.
        QTRY_COMPARE_WITH_TIMEOUT(room->typing(), QStringList { s.alice.userId }, 15000);
        sendTyping(s.client.get(), s.room, false);
        QTRY_VERIFY_WITH_TIMEOUT(room->typing().isEmpty(), 15000);
    }
};

QTEST_MAIN(TestReadMarkers)
#include "tst_readmarkers.moc"
