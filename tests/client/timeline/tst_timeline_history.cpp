// Paging older history: joining a running request, stopping at the room's start, pages of
// thread replies, the pause after a failure; and the read position over the timeline.
#include "TimelineScene.h"
#include "client/messages/Diagnostics.h"
#include "client/messages/History.h"
#include "client/messages/MessageList.h"
#include "client/messages/ReadPosition.h"

#include <QDateTime>
#include <QElapsedTimer>

using namespace quillo::client;
using namespace quillo::test;

// Every test that needs a room builds its own scene, so no timeline, receipt or pause after a
// failure carries over. Most start the client with a small limit, so that older events are left to
// page in.
class TestTimelineHistory : public QObject
{
    Q_OBJECT

    static bool load(TimelineScene &s, int limit, bool *grew)
    {
        // The return value says whether the callback came at all, grew what it reported. On a
        // timeout grew keeps its old value, so check the result first.
        Answer<bool> a;
        loadOlderMessages(s.client.get(), s.room, limit, a.callback());
        if (!a.wait())
            return false;
        *grew = *a.value;
        return true;
    }

private slots:
    void pagesUntilTheStart()
    {
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QStringList sent;
        for (int i = 0; i < 30; ++i)
            sent.append(s.text(s.bob, "m" + QString::number(i)));
        // Thirty messages against a limit of 10 leave at least twenty for paging.
        QVERIFY(s.start(nullptr, 10));
        QVERIFY(s.sees(sent.last()));
        const int shownAtFirst = int(listMessages(s.client.get(), s.room).size());

        // Two calls while the first runs share one request.
        QCOMPARE(s.hs.control("DELETE", "/requests").status, 200);
        Answer<bool> first, second;
        loadOlderMessages(s.client.get(), s.room, 10, first.callback());
        loadOlderMessages(s.client.get(), s.room, 10, second.callback());
        QVERIFY(first.wait() && second.wait());
        QVERIFY(*first.value && *second.value);
        // Both callers get true from a single request. The log was cleared above, so the 1 counts
        // just this paging.
        QCOMPARE(s.pagingRequests(), 1);
        QVERIFY(listMessages(s.client.get(), s.room).size() > shownAtFirst);

        bool grew = true;
        int pages = 0;
        // Starts with grew set to true to enter the loop. The cap of 20 pages keeps a client that
        // always reports growth from looping forever; the check after the loop then fails.
        while (grew && pages++ < 20)
            QVERIFY(load(s, 10, &grew));
        QVERIFY(!grew);
        // A page that adds nothing visible also answers false, so false alone does not prove the
        // start was reached. The flag and the create event at the front do.
        QVERIFY(s.r()->timeline().atStart());
        QCOMPARE(s.r()->timeline().events().first().type, "m.room.create");
        QVERIFY(s.r()->timeline().find(sent.first()));

        // At the start: no request at all.
        const int requests = s.pagingRequests();
        QVERIFY(load(s, 10, &grew));
        QVERIFY(!grew);
        QCOMPARE(s.pagingRequests(), requests);

        Answer<bool> none;
        loadOlderMessages(nullptr, s.room, 10, none.callback());
        // Without a client the callback runs before the call returns, so the value is checked
        // without waiting.
        QVERIFY(none.value.has_value() && !*none.value);
    }

    void pageOfThreadRepliesDoesNotGrowTheList()
    {
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        const QString early = s.text(s.bob, "early");
        const QString root = s.text(s.bob, "root");
        QString last;
        for (int i = 0; i < 20; ++i)
            last = s.text(s.bob, "reply " + QString::number(i),
                          {{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root}, {"is_falling_back", true},
                                                        {"m.in_reply_to", QJsonObject{{"event_id", root}}}}}});
        // With a limit of 8 the first sync brings replies 12 to 19, the first page 4 to 11 and the
        // second 0 to 3, then the root and "early". Changing the limit or the number of replies
        // shifts which page grows the list.
        QVERIFY(s.start(nullptr, 8));
        QVERIFY(s.sees(last));
        QVERIFY(messagesOnlyCount(s) == 0);

        bool grew = true;
        QVERIFY(load(s, 8, &grew));
        // Eight events arrived, yet all belong to the thread. The answer is about visible
        // messages, not about events loaded.
        QVERIFY(!grew);
        QVERIFY(load(s, 8, &grew)); // the last four replies, the root and "early"
        QVERIFY(grew);
        const QList<MessageItem> list = listMessages(s.client.get(), s.room);
        QStringList ids;
        // The second page reaches back past "early" to member events, which may be listed as join
        // notices.
        for (const MessageItem &m : list)
            if (!m.system)
                ids.append(m.id);
        QCOMPARE(ids, (QStringList{early, root}));
        // Replies paged in are filed into the thread, not counted twice.
        QCOMPARE(list.last().threadSummary->count, 20);
        // Older replies were filed after the newest one, and the latest time must not move back to
        // theirs.
        QCOMPARE(list.last().threadSummary->latestTs, s.r()->timeline().find(last)->originServerTs);
    }

    void failureDelaysTheNextAttempt()
    {
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        for (int i = 0; i < 15; ++i)
            s.text(s.bob, "m" + QString::number(i));
        QVERIFY(s.start(nullptr, 5));
        // One fault only: the first page request fails and the next one gets through.
        QVERIFY(s.hs.injectFault("/messages", FakeHomeserver::Fault::ServerError, 1, 0, "GET"));
        bool grew = true;
        QElapsedTimer sinceFailure; // started before the failure, so a lower bound on the pause
        sinceFailure.start();
        QVERIFY(load(s, 5, &grew));
        // A failed page reports false, just as the start of the room does; the bool does not tell
        // the two apart.
        QVERIFY(!grew);

        Answer<bool> retry;
        // A call during the pause is held back, not refused: nothing after 1.5 seconds, then true
        // once the delayed request has succeeded.
        loadOlderMessages(s.client.get(), s.room, 5, retry.callback());
        QTest::qWait(1500);
        QVERIFY(!retry.value);
        QVERIFY(retry.wait());
        QVERIFY(*retry.value);
        QVERIFY2(sinceFailure.elapsed() >= 3000, qPrintable(QString::number(sinceFailure.elapsed())));

        // Success clears the pause.
        sinceFailure.restart();
        // Fifteen messages in steps of 5: the sync brought m10 to m14 and the retry m5 to m9, so
        // m0 to m4 are still there to make this page grow.
        QVERIFY(load(s, 5, &grew));
        QVERIFY(grew);
        // Below the 3 seconds required above, so a pause still in force would be noticed.
        QVERIFY(sinceFailure.elapsed() < 2900);
    }

    void readUpToWalksBackToAShownEvent()
    {
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        const QString m1 = s.text(s.bob, "one");
        const QString m2 = s.text(s.bob, "two");
        // Sent between "two" and "three", so the event just before the reaction is m2.
        const QString reaction = s.react(s.bob, m2, "👍");
        const QString m3 = s.text(s.bob, "three");
        QVERIFY(s.start());
        QVERIFY(s.sees(m3));
        // Neither the position nor the diagnostics invent a value while Alice has no receipt.
        QVERIFY(!getReadUpTo(s.client.get(), s.room));
        QVERIFY(readReceiptDiag(s.client.get(), s.room).value("upToReal").isNull());

        const auto receipt = [&](const QString &type, const QString &eventId) {
            return s.hs.request("POST", "/_matrix/client/v3/rooms/" + enc(s.room) + "/receipt/" + type + "/" + enc(eventId),
                                s.alice.accessToken, {}).status == 200;
        };
        // A private receipt on the reaction: the message it follows is where reading stands.
        QVERIFY(receipt("m.read.private", reaction));
        QVERIFY(QTest::qWaitFor([&] { return getReadUpTo(s.client.get(), s.room).has_value(); }, 15000));
        QCOMPARE(*getReadUpTo(s.client.get(), s.room), m2);
        // An older public receipt does not move it back.
        QVERIFY(receipt("m.read", m1));
        QVERIFY(s.sees(s.text(s.bob, "four")));
        // Waits for the public receipt to reach the client. Without that the next comparison could
        // pass merely because the receipt had not arrived.
        QTRY_VERIFY_WITH_TIMEOUT(s.r()->receipts().get(s.alice.userId, "m.read").has_value(), 15000);
        QCOMPARE(*getReadUpTo(s.client.get(), s.room), m2);

        // A receipt only assumed here counts for the diagnostics' "any", not for the position.
        s.r()->receipts().assume("m.read.private", {}, s.alice.userId, {m3, QDateTime::currentMSecsSinceEpoch()});
        QCOMPARE(*getReadUpTo(s.client.get(), s.room), m2);
        const QJsonObject diag = readReceiptDiag(s.client.get(), s.room);
        // The diagnostics name the event the receipt points to, the reaction, while getReadUpTo
        // answers with the shown message m2.
        QCOMPARE(diag.value("upToReal").toString(), reaction);
        QCOMPARE(diag.value("upToAny").toString(), m3);
        QVERIFY(diag.value("inWindowReal").toBool() && diag.value("inWindowAny").toBool());
        QCOMPARE(diag.value("timelineLen").toInt(), s.r()->timeline().size());
        QCOMPARE(diag.value("lastEventId").toString(), s.r()->timeline().last()->eventId);
        QCOMPARE(readReceiptDiag(s.client.get(), "!nope:localhost"), (QJsonObject{{"err", "no room"}}));
        QCOMPARE(readReceiptDiag(nullptr, s.room), (QJsonObject{{"err", "no client"}}));
    }

    void unreadDiagListsRoomsWithCounts()
    {
        QCOMPARE(unreadDiag(nullptr), (QJsonObject{{"total", 0}, {"rooms", QJsonArray()}}));
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        const QString quiet = s.hs.createRoom(s.alice, {{"name", "Quiet"}});
        QVERIFY(s.start());
        // The quiet room must be known to the client first; otherwise its absence from the report
        // would prove nothing about rooms without counts.
        QVERIFY(QTest::qWaitFor([&] { return s.client->room(quiet) != nullptr; }, 15000));
        s.text(s.bob, "one");
        s.text(s.bob, "two");
        QVERIFY(QTest::qWaitFor([&] { return s.r()->totalUnread().notificationCount == 2; }, 15000));

        const QJsonObject diag = unreadDiag(s.client.get());
        const QJsonArray rooms = diag.value("rooms").toArray();
        QCOMPARE(rooms.size(), 1); // the quiet room has nothing to report
        const QJsonObject room = rooms.first().toObject();
        QCOMPARE(diag.value("total").toInt(), 2);
        QCOMPARE(room.value("roomId").toString(), s.room);
        QCOMPARE(room.value("name").toString(), "Talk");
        QCOMPARE(room.value("membership").toString(), "join");
        QCOMPARE(room.value("total").toInt(), 2);
        QCOMPARE(room.value("threadUnreadCount").toInt(), 0);
        QCOMPARE(room.value("lastEventType").toString(), "m.room.message");
        // Null, not false, when the last event is an ordinary message that needed no decryption.
        QVERIFY(room.value("lastEventDecryptFailure").isNull());
        QCOMPARE(room.value("lastEventFromMe").toBool(), false);
        // Alice and Bob; Carol has an account but has not joined.
        QCOMPARE(room.value("memberCount").toInt(), 2);
        QCOMPARE(room.value("isSpace").toBool(), false);
        QCOMPARE(room.value("encrypted").toBool(), false);
    }

private:
    // Leaves out system entries, since join notices can be listed even when no message is.
    static int messagesOnlyCount(TimelineScene &s)
    {
        int n = 0;
        for (const MessageItem &m : listMessages(s.client.get(), s.room))
            n += m.system ? 0 : 1;
        return n;
    }
};

QTEST_GUILESS_MAIN(TestTimelineHistory)
#include "tst_timeline_history.moc"
