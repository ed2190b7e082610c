// The conversation's header and row parts against the fake homeserver: the retention badge,
// the pinned and thread banners, a row's thread summary, conversation links in messages (open a
// room of mine at the message, paging history in when it is further back, else offer to join),
// and the row's actions (pin, reply in thread) on the hover toolbar and the touch sheet.
#include "HomeHarness.h"
#include "RowActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_ConversationPlugin)

using namespace quillo;
using test::clickItem;
using test::hoverShows;
using test::inRow;
using test::kSlowMs;

class TestConversationParts : public QObject {
    Q_OBJECT

    test::FakeHomeserver hs;
    test::FakeAccount alice, bob;
    QString general, quiet;
    int txn = 0;

    static QString enc(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }
    QString send(const test::FakeAccount &who, const QString &room, const QJsonObject &content)
    {
        const test::FakeReply r = hs.request("PUT",
            QStringLiteral("/_matrix/client/v3/rooms/%1/send/m.room.message/parts%2").arg(enc(room)).arg(++txn),
            who.accessToken, content);
        return r.body.value("event_id").toString();
    }
    QString sendHtml(const test::FakeAccount &who, const QString &room, const QString &body, const QString &html)
    {
        return send(who, room,
            { { "msgtype", "m.text" }, { "body", body }, { "format", "org.matrix.custom.html" },
                { "formatted_body", html } });
    }
    bool putState(const test::FakeAccount &who, const QString &room, const QString &type, const QJsonObject &content)
    {
        return hs.request("PUT", QStringLiteral("/_matrix/client/v3/rooms/%1/state/%2/").arg(enc(room), type),
                   who.accessToken, content)
                   .status
            == 200;
    }
    // The room's pins as the server holds them.
    QStringList serverPins(const QString &room)
    {
        const test::FakeReply r = hs.request("GET",
            QStringLiteral("/_matrix/client/v3/rooms/%1/state/m.room.pinned_events/").arg(enc(room)),
            alice.accessToken);
        QStringList ids;
        for (const QJsonValue &id : r.body.value("pinned").toArray())
            ids << id.toString();
        return ids;
    }
    // The events of the room as the server stored them.
    QJsonArray serverEvents(const QString &room)
    {
        return hs.control("GET", QStringLiteral("/rooms/%1/events").arg(enc(room))).body.value("events").toArray();
    }
    // Whether the message's row is drawn whole inside the list's view.
    static bool rowInView(test::HomeHarness &h, const QString &id)
    {
        QQuickItem *row = h.find("messageRow_" + id);
        QQuickItem *view = h.find("messageListView");
        if (!row || !view || !row->isVisible())
            return false;
        const QRectF r = row->mapRectToItem(view, QRectF(0, 0, row->width(), row->height()));
        return r.top() >= 0 && r.bottom() <= view->height();
    }
    static QString permalink(const QString &id) { return "https://matrix.to/#/" + QUrl::toPercentEncoding(id, "!:$"); }
    // Signed in as alice with `room` open and its last message in view.
    static bool openRoom(test::HomeHarness &h, const test::FakeHomeserver &server, const QString &room)
    {
        if (!h.signIn(server, "alice"))
            return false;
        if (!QTest::qWaitFor([&] { return h.shown("roomRow_" + room); }, kSlowMs))
            return false;
        h.click("roomRow_" + room);
        return QTest::qWaitFor(
            [&] { return h.find("messageList") && h.find("messageList")->property("placed").toBool(); }, kSlowMs);
    }
    // Clicks the start of the message's body, where its link is.
    static void clickLink(test::HomeHarness &h, const QString &messageId)
    {
        QQuickItem *row = h.find("messageRow_" + messageId);
        QVERIFY(row);
        QQuickItem *body = test::findItem(row, "messageBody");
        QVERIFY(body && body->isVisible());
        QTest::mouseClick(&h.window, Qt::LeftButton, {}, body->mapToScene(QPointF(8, body->height() / 2)).toPoint());
    }

private slots:
    void initTestCase() { QVERIFY2(hs.start(), qPrintable(hs.errorString())); }
    void init()
    {
        QVERIFY(hs.reset());
        alice = hs.createUser("alice");
        bob = hs.createUser("bob");
        general = hs.createRoom(alice, { { "name", "general" }, { "preset", "public_chat" } });
        quiet = hs.createRoom(alice, { { "name", "quiet" } });
        QVERIFY(hs.join(bob, general));
    }

    // The header's clock badge names how long messages stay; the banners count pins and unread
    // threads and open them; a thread root's row counts its replies and opens the thread.
    void headerBannersAndThreadSummary()
    {
        QVERIFY(putState(alice, general, "m.room.retention", { { "max_lifetime", 2 * 86400000LL } }));
        const QString root = hs.sendMessage(bob, general, "a question");
        const QString other = hs.sendMessage(bob, general, "another question");
        QVERIFY(putState(alice, general, "m.room.pinned_events", { { "pinned", QJsonArray { root } } }));
        test::HomeHarness h;
        QVERIFY(openRoom(h, hs, general));

        QTRY_VERIFY_WITH_TIMEOUT(h.shown("retentionBadge"), kSlowMs);
        QCOMPARE(h.text("retentionText"), "⏱ 2d");
        QCOMPARE(h.find("retentionBadge")->property("tip").toString(),
            "Messages and media here are deleted after 2 days");

        // Pins: one, then two.
        QTRY_COMPARE_WITH_TIMEOUT(h.find("pinnedBanner")->property("label").toString(), "📌 1 pinned message", kSlowMs);
        QVERIFY(putState(alice, general, "m.room.pinned_events", { { "pinned", QJsonArray { root, other } } }));
        QTRY_COMPARE_WITH_TIMEOUT(h.find("pinnedBanner")->property("label").toString(), "📌 2 pinned messages", kSlowMs);
        h.click("pinnedBanner");
        QTRY_VERIFY_WITH_TIMEOUT(h.chat().pinnedPanelOpen(), kSlowMs);

        // Threads: replies from bob that alice has not read.
        QVERIFY(!h.shown("threadsBanner"));
        const QJsonObject inThread { { "rel_type", "m.thread" }, { "event_id", root } };
        send(bob, general, { { "msgtype", "m.text" }, { "body", "first answer" }, { "m.relates_to", inThread } });
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("threadSummary"), kSlowMs);
        QQuickItem *summary = test::findItem(h.find("messageRow_" + root), "threadSummary");
        QVERIFY(summary && summary->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(summary->property("text").toString(), "🧵 1 reply  View thread ›", kSlowMs);
        send(bob, general, { { "msgtype", "m.text" }, { "body", "second answer" }, { "m.relates_to", inThread } });
        QTRY_COMPARE_WITH_TIMEOUT(summary->property("text").toString(), "🧵 2 replies  View thread ›", kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            h.find("threadsBanner")->property("label").toString(), "🧵 A thread has new replies", kSlowMs);
        const QString root2 = hs.sendMessage(bob, general, "a second thread");
        send(bob, general,
            { { "msgtype", "m.text" }, { "body", "answer two" },
                { "m.relates_to", QJsonObject { { "rel_type", "m.thread" }, { "event_id", root2 } } } });
        QTRY_COMPARE_WITH_TIMEOUT(
            h.find("threadsBanner")->property("label").toString(), "🧵 2 threads have new replies", kSlowMs);
        // The banner opens the thread with the newest reply, the summary its own.
        h.click("threadsBanner");
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeThreadRootId(), root2, kSlowMs);
        QVERIFY(summary->isVisible());
        h.chat().closeThread();
        QTest::mouseClick(&h.window, Qt::LeftButton, {},
            summary->mapToScene(QPointF(summary->width() / 2, summary->height() / 2)).toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeThreadRootId(), root, kSlowMs);
    }

    // A link to a message of a room of mine opens the room there; a link elsewhere asks first,
    // names what it found, and joins; a room that cannot be joined says so.
    void conversationLinks()
    {
        const QString target = hs.sendMessage(alice, quiet, "the message linked to");
        for (int i = 0; i < 12; ++i)
            hs.sendMessage(alice, quiet, "filler " + QString::number(i));
        const QString lobby = hs.createRoom(bob, { { "name", "lobby" }, { "preset", "public_chat" }, { "topic", "Come in" } });
        const QString secret = hs.createRoom(bob, { { "name", "secret" }, { "preset", "private_chat" } });
        const QString toMessage = sendHtml(bob, general, "see quiet",
            QStringLiteral("<a href=\"%1\">#quiet</a> has it").arg(permalink(quiet + "/" + target)));
        const QString toLobby = sendHtml(bob, general, "lobby", QStringLiteral("<a href=\"%1\">#lobby</a> is open").arg(permalink(lobby)));
        const QString toSecret = sendHtml(bob, general, "secret", QStringLiteral("<a href=\"%1\">#hush</a> is not").arg(permalink(secret)));
        test::HomeHarness h;
        QVERIFY(openRoom(h, hs, general));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("messageRow_" + toSecret), kSlowMs);

        // Mine: opened at the message, which is highlighted.
        clickLink(h, toMessage);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), quiet, kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageRow_" + target)
                && h.find("messageRow_" + target)->property("jumpHighlighted").toBool(),
            kSlowMs);

        struct Case {
            QString link, title, message, roomAfter, alert;
        };
        const QList<Case> cases {
            { toLobby, "Join lobby?", "Come in\n\n1 member", lobby, {} },
            // The server shows nothing of a private room: the link's text names it.
            { toSecret, "Join hush?", "You’ll join it if it’s public.", general,
                "This conversation is private — you need an invite to join." },
        };
        for (const Case &c : cases) {
            h.chat().selectRoom(general);
            QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList") && h.find("messageList")->property("placed").toBool(), kSlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(h.shown("messageRow_" + c.link), kSlowMs);
            clickLink(h, c.link);
            QTRY_COMPARE_WITH_TIMEOUT(h.text("appDialogTitle"), c.title, kSlowMs);
            QCOMPARE(h.text("appDialogMessage"), c.message);
            QCOMPARE(h.text("appDialogConfirm"), "Join");
            h.click("appDialogConfirm");
            if (!c.alert.isEmpty()) {
                QTRY_COMPARE_WITH_TIMEOUT(h.text("appDialogMessage"), c.alert, kSlowMs);
                h.click("appDialogConfirm");
            }
            QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), c.roomAfter, kSlowMs);
        }
        QVERIFY(h.chat().isJoinedRoom(lobby));
        QVERIFY(!h.chat().isJoinedRoom(secret));
    }

    // A link to a message further back than the loaded history pages it in (several pages), then
    // shows it in the middle of the view, highlighted; a link to a message the room does not hold
    // says so.
    void linkIntoUnloadedHistory()
    {
        for (int i = 0; i < 20; ++i)
            hs.sendMessage(alice, quiet, "older " + QString::number(i));
        const QString target = hs.sendMessage(alice, quiet, "the old message");
        for (int i = 0; i < 150; ++i)
            hs.sendMessage(alice, quiet, "later " + QString::number(i));
        const QString toOld = sendHtml(bob, general, "old",
            QStringLiteral("<a href=\"%1\">#quiet</a> back then").arg(permalink(quiet + "/" + target)));
        const QString toNowhere = sendHtml(bob, general, "nowhere",
            QStringLiteral("<a href=\"%1\">#quiet</a> lost").arg(permalink(quiet + "/$gone:localhost")));
        test::HomeHarness h;
        QVERIFY(openRoom(h, hs, general));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("messageRow_" + toNowhere), kSlowMs);

        clickLink(h, toOld);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), quiet, kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageRow_" + target)
                && h.find("messageRow_" + target)->property("jumpHighlighted").toBool() && rowInView(h, target),
            kSlowMs);
        QVERIFY(!h.shown("appDialogMessage"));

        h.chat().selectRoom(general);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList") && h.find("messageList")->property("placed").toBool(), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("messageRow_" + toNowhere), kSlowMs);
        clickLink(h, toNowhere);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("appDialogMessage"),
            "That message couldn’t be found. It may have been deleted, or it’s from before you joined.", kSlowMs);
        QCOMPARE(h.chat().activeRoomId(), quiet);
        QVERIFY(!h.chat().findingMessage());
    }

    // The hover toolbar pins and unpins a message (only with the right to), and starts a reply
    // in the message's thread that the server stores as a thread message.
    void hoverToolbarPinsAndRepliesInThread()
    {
        const QString theirs = hs.sendMessage(bob, general, "worth keeping");
        test::HomeHarness h;
        QVERIFY(openRoom(h, hs, general));

        // The toolbar is made while the row is hovered: each look hovers it again.
        const auto pinTip = [&] {
            return hoverShows(h, theirs, "toolPin") ? inRow(h, theirs, "toolPin")->property("tip").toString() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(pinTip(), "Pin to room", kSlowMs);
        clickItem(h, inRow(h, theirs, "toolPin"));
        QTRY_COMPARE_WITH_TIMEOUT(serverPins(general), QStringList { theirs }, kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(pinTip(), "Unpin", kSlowMs);
        clickItem(h, inRow(h, theirs, "toolPin"));
        QTRY_COMPARE_WITH_TIMEOUT(serverPins(general), QStringList(), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(pinTip(), "Pin to room", kSlowMs);

        // Alice steps down below what pins need: the button goes.
        QJsonObject levels = hs.request("GET",
                                   QStringLiteral("/_matrix/client/v3/rooms/%1/state/m.room.power_levels/").arg(enc(general)),
                                   alice.accessToken)
                                 .body;
        QJsonObject events = levels.value("events").toObject();
        events.insert("m.room.pinned_events", 100);
        levels.insert("events", events);
        QJsonObject users = levels.value("users").toObject();
        users.insert(hs.userId("alice"), 50);
        levels.insert("users", users);
        QVERIFY(putState(alice, general, "m.room.power_levels", levels));
        QTRY_VERIFY_WITH_TIMEOUT(!h.chat().canPin(), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(hoverShows(h, theirs, "toolReact"), kSlowMs);
        QVERIFY(!inRow(h, theirs, "toolPin")->isVisible());

        // Reply in thread: the composer writes into the thread until it is closed.
        QTRY_VERIFY_WITH_TIMEOUT(hoverShows(h, theirs, "toolReplyInThread"), kSlowMs);
        clickItem(h, inRow(h, theirs, "toolReplyInThread"));
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeThreadRootId(), theirs, kSlowMs);
        QVERIFY(h.shown("threadReplyBar"));
        test::type(h, "an answer on the side");
        QTest::keyClick(&h.window, Qt::Key_Return);
        const auto threadReply = [&] {
            for (const QJsonValue &v : serverEvents(general)) {
                const QJsonObject content = v.toObject().value("content").toObject();
                if (content.value("body").toString() == "an answer on the side")
                    return content.value("m.relates_to").toObject();
            }
            return QJsonObject();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!threadReply().isEmpty(), kSlowMs);
        QCOMPARE(threadReply().value("rel_type").toString(), "m.thread");
        QCOMPARE(threadReply().value("event_id").toString(), theirs);
        QTRY_VERIFY_WITH_TIMEOUT(inRow(h, theirs, "threadSummary") && inRow(h, theirs, "threadSummary")->isVisible(), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            inRow(h, theirs, "threadSummary")->property("text").toString(), "🧵 1 reply  View thread ›", kSlowMs);
        h.click("closeThread");
        QTRY_VERIFY_WITH_TIMEOUT(h.chat().activeThreadRootId().isEmpty(), kSlowMs);
        QVERIFY(!h.shown("threadReplyBar"));
    }

    // On a narrow window a held message opens its action sheet: a quick reaction, copying the
    // text, pinning, the picker near the bottom centre, and edit and delete only on my own
    // messages.
    void touchActionSheet()
    {
        const QString theirs = hs.sendMessage(bob, general, "hold me");
        const QString mine = hs.sendMessage(alice, general, "my own words");
        test::HomeHarness h({}, QSize(500, 800));
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList") && h.find("messageList")->property("placed").toBool(), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("messageRow_" + theirs), kSlowMs);
        // The sheet and the picker float on the window's content item, beside the root view.
        const auto floating = [&](const QString &name) { return h.floating(name); };
        const auto tap = [&](const QString &name) {
            QQuickItem *item = floating(name);
            QVERIFY2(item, qPrintable(name));
            QTest::mouseClick(&h.window, Qt::LeftButton, {},
                item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        };
        // The sheet lays out its entries for the message on the frame after it shows.
        const auto holdRow = [&](const QString &id) {
            return h.hold("messageRow_" + id, [&] { return floating("messageActionSheet") != nullptr; })
                && h.framesDrawn();
        };

        QVERIFY(holdRow(theirs));
        QVERIFY(!floating("sheetEdit"));
        QVERIFY(!floating("sheetDelete"));
        QVERIFY(floating("sheetReply") && floating("sheetReplyInThread") && floating("sheetCopy"));
        tap("sheetReact_👍");
        QTRY_VERIFY_WITH_TIMEOUT(!floating("messageActionSheet"), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(test::findItem(h.find("messageRow_" + theirs), "reaction_👍"), kSlowMs);

        QVERIFY(holdRow(theirs));
        tap("sheetCopy");
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), "hold me", kSlowMs);
        QVERIFY(!floating("messageActionSheet"));

        QVERIFY(holdRow(theirs));
        QCOMPARE(floating("sheetPin")->property("text").toString(), "Pin to conversation");
        tap("sheetPin");
        QTRY_COMPARE_WITH_TIMEOUT(serverPins(general), QStringList { theirs }, kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.chat().isPinned(theirs), kSlowMs);
        QVERIFY(holdRow(theirs));
        QCOMPARE(floating("sheetPin")->property("text").toString(), "Unpin");
        tap("sheetPin");
        QTRY_COMPARE_WITH_TIMEOUT(serverPins(general), QStringList(), kSlowMs);

        QVERIFY(holdRow(theirs));
        tap("sheetMoreEmojis");
        QTRY_VERIFY_WITH_TIMEOUT(floating("reactionPicker"), kSlowMs);
        QQuickItem *picker = floating("reactionPicker");
        QCOMPARE(qRound(picker->x()), (500 - 332) / 2);
        QCOMPARE(qRound(picker->y()), 800 - 360);
        QTest::keyClick(&h.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!floating("reactionPicker"), kSlowMs);

        QVERIFY(holdRow(mine));
        QVERIFY(floating("sheetEdit") && floating("sheetDelete"));
        tap("sheetCancel");
        QTRY_VERIFY_WITH_TIMEOUT(!floating("messageActionSheet"), kSlowMs);
        QVERIFY(holdRow(mine));
        tap("sheetDelete");
        QTRY_VERIFY_WITH_TIMEOUT(floating("deleteDialog"), kSlowMs);
    }
};

QTEST_MAIN(TestConversationParts)
#include "tst_conversation_parts_view.moc"
