// The conversation view against the fake homeserver: alice talks through the window, bob
// through the command-line driver. Sending, replying, editing, reacting, deleting, paging older
// history in place, and a draft that survives a room switch.
#include "../tools/CliHarness.h"
#include "HomeHarness.h"
#include "RowActions.h"
#include "support/Pictures.h"
#include "client/format/Mentions.h"
#include "views/conversation/Downloads.h"

#include <QClipboard>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_ConversationPlugin)

using namespace quillo;
using test::clickItem;
using test::hoverShows;
using test::inRow;
using test::kSlowMs;
using test::type;
using test::typeText;

namespace {
// One MSG line of the driver's `list`: id, sender, status, body, edited, reactions, reply.
struct Listed {
    QString id, sender, body, edited, reactions, replyTo;
};

QList<Listed> listed(const QString &out)
{
    QList<Listed> rows;
    for (const QString &line : out.split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() >= 8 && f[0] == "MSG")
            rows.append({ f[1], f[2], f[4], f[5], f[6], f[7] });
    }
    return rows;
}
} // namespace

class TestConversationView : public QObject {
    Q_OBJECT

    test::FakeHomeserver hs;
    test::FakeAccount alice, bob;
    QTemporaryDir dir;
    test::Cli bobCli;
    QString general, quiet;
    QStringList seeded; // bob's earlier messages, oldest first

    // The last message of the open room whose body is `body`, or null.
    static const client::MessageItem *find(const test::HomeHarness &h, const QString &body)
    {
        const QList<client::MessageItem> &items = h.chat().messageItems();
        for (auto it = items.crbegin(); it != items.crend(); ++it) {
            if (it->body == body)
                return &*it;
        }
        return nullptr;
    }
    // Bob's view of the room through the driver, until `holds` is true of it.
    bool bobSees(const std::function<bool(const QList<Listed> &)> &holds)
    {
        return QTest::qWaitFor([&] { return holds(listed(bobCli.run({ "list", general, "80" }))); }, 60000);
    }
    // Scrolls the list so that the message's row stands in the middle of the view.
    [[nodiscard]] static bool reveal(test::HomeHarness &h, const QString &id)
    {
        QMetaObject::invokeMethod(h.find("messageList"), "jumpTo", Q_ARG(QVariant, QVariant(id)));
        return QTest::qWaitFor(
            [&] { return h.find("messageRow_" + id) && h.find("messageRow_" + id)->isVisible(); }, kSlowMs);
    }
    // What Enter would send now.
    static QString composed(test::HomeHarness &h)
    {
        QVariant out;
        QMetaObject::invokeMethod(h.find("composer"), "markdown", Q_RETURN_ARG(QVariant, out));
        return out.toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QVERIFY(dir.isValid());
    }
    void init()
    {
        QVERIFY(hs.reset());
        alice = hs.createUser("alice");
        bob = hs.createUser("bob");
        general = hs.createRoom(alice, { { "name", "general" }, { "preset", "public_chat" } });
        quiet = hs.createRoom(alice, { { "name", "quiet" } });
        QVERIFY(hs.join(bob, general));
        // More than a first sync brings, so the top of the room comes by paging.
        seeded.clear();
        for (int i = 1; i <= 70; ++i)
            seeded << hs.sendMessage(bob, general, "older " + QString::number(i));
        bobCli = { dir.filePath("bob.tok"),
            dir.filePath("bob-" + QString::number(QDateTime::currentMSecsSinceEpoch())), {} };
        QVERIFY(test::writeToken(bobCli.tokenFile, hs.baseUrl(), bob));
    }

    void twoPeopleConverse()
    {
        test::HomeHarness h;
        QVERIFY(h.root);
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        QVERIFY(h.shown("welcomeScreen"));
        h.click("roomRow_" + general);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("roomHeaderName"), "general", kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("messageRow_" + seeded.last()), kSlowMs);

        // Sending: Markdown through the formatter; Shift+Enter breaks the line, Enter sends.
        type(h, "hello **bob**");
        QTest::keyClick(&h.window, Qt::Key_Return, Qt::ShiftModifier);
        typeText(h, "second line");
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "hello **bob**\nsecond line"), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), QString(), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "hello **bob**\nsecond line")->status.isEmpty(), kSlowMs);
        const QString hello = find(h, "hello **bob**\nsecond line")->id;
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageRow_" + hello), kSlowMs);
        QVERIFY(h.find("messageRow_" + hello)->property("html").toString().contains("<strong>bob</strong>"));
        QVERIFY(bobSees([&](const QList<Listed> &rows) {
            return std::any_of(rows.begin(), rows.end(), [&](const Listed &r) { return r.id == hello; });
        }));

        // Bob answers; alice replies to him through the hover toolbar.
        const QString bobs = bobCli.run({ "say", general, "hi alice, <b>not bold</b>" }).trimmed();
        QVERIFY(bobs.startsWith('$'));
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageRow_" + bobs), kSlowMs);
        // His text is shown as text, not as markup.
        QVERIFY(h.find("messageRow_" + bobs)->property("html").toString().contains("&lt;b&gt;not bold"));
        QTRY_VERIFY_WITH_TIMEOUT(hoverShows(h, bobs, "toolReply"), kSlowMs);
        clickItem(h, inRow(h, bobs, "toolReply"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("replyBar"), kSlowMs);
        QCOMPARE(h.text("replyBarName"), "Replying to bob");
        QTRY_VERIFY_WITH_TIMEOUT(h.find("composerInput")->hasActiveFocus(), kSlowMs);
        typeText(h, "an answer");
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "an answer") && find(h, "an answer")->status.isEmpty(), kSlowMs);
        QVERIFY(!h.shown("replyBar"));
        const QString answer = find(h, "an answer")->id;
        QTRY_VERIFY_WITH_TIMEOUT(
            inRow(h, answer, "replyHeader") && inRow(h, answer, "replyHeader")->isVisible(), kSlowMs);
        QVERIFY(bobSees([&](const QList<Listed> &rows) {
            return std::any_of(rows.begin(), rows.end(),
                [&](const Listed &r) { return r.id == answer && r.replyTo == bobs; });
        }));

        // Editing and deleting are offered on my messages only.
        QTRY_VERIFY_WITH_TIMEOUT(hoverShows(h, bobs, "toolReply"), kSlowMs);
        QVERIFY(!inRow(h, bobs, "toolEdit")->isVisible());
        QVERIFY(!inRow(h, bobs, "toolDelete")->isVisible());
        // Editing in place: Enter saves, and bob sees the new text.
        QTRY_VERIFY_WITH_TIMEOUT(hoverShows(h, answer, "toolEdit"), kSlowMs);
        clickItem(h, inRow(h, answer, "toolEdit"));
        QQuickItem *editBox = inRow(h, answer, "editBox");
        QTRY_VERIFY_WITH_TIMEOUT(editBox && editBox->hasActiveFocus(), kSlowMs);
        QCOMPARE(editBox->property("text").toString(), "an answer");
        typeText(h, ", edited");
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            find(h, "an answer, edited") && find(h, "an answer, edited")->edited, kSlowMs);
        QVERIFY(bobSees([&](const QList<Listed> &rows) {
            return std::any_of(rows.begin(), rows.end(), [&](const Listed &r) {
                return r.id == answer && r.body == "an answer, edited" && r.edited == "edited";
            });
        }));

        // Reactions: alice picks one for bob's message, bob adds his own.
        QTRY_VERIFY_WITH_TIMEOUT(hoverShows(h, bobs, "toolReact"), kSlowMs);
        clickItem(h, inRow(h, bobs, "toolReact"));
        QTRY_VERIFY_WITH_TIMEOUT(h.floating("reactionPicker"), kSlowMs);
        clickItem(h, test::findItem(h.floating("reactionPicker"), "pick_👍"));
        QTRY_VERIFY_WITH_TIMEOUT(inRow(h, bobs, "reaction_👍"), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!h.floating("reactionPicker"), kSlowMs);
        int code = -1;
        bobCli.run({ "react", general, hello, "🎉" }, &code);
        QCOMPARE(code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(inRow(h, hello, "reaction_🎉"), kSlowMs);
        QVERIFY(bobSees([&](const QList<Listed> &rows) {
            return std::any_of(rows.begin(), rows.end(),
                [&](const Listed &r) { return r.id == bobs && r.reactions.contains("👍"); });
        }));
        // A second click on mine withdraws it.
        clickItem(h, inRow(h, bobs, "reaction_👍"));
        QTRY_VERIFY_WITH_TIMEOUT(!inRow(h, bobs, "reaction_👍"), kSlowMs);

        // Deleting asks first; cancelling keeps the message.
        QTRY_VERIFY_WITH_TIMEOUT(hoverShows(h, hello, "toolDelete"), kSlowMs);
        clickItem(h, inRow(h, hello, "toolDelete"));
        QTRY_VERIFY_WITH_TIMEOUT(h.floating("deleteDialog"), kSlowMs);
        clickItem(h, h.floating("deleteCancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.floating("deleteDialog"), kSlowMs);
        QVERIFY(find(h, "hello **bob**\nsecond line"));
        QTRY_VERIFY_WITH_TIMEOUT(hoverShows(h, hello, "toolDelete"), kSlowMs);
        clickItem(h, inRow(h, hello, "toolDelete"));
        QTRY_VERIFY_WITH_TIMEOUT(h.floating("deleteDialog"), kSlowMs);
        clickItem(h, h.floating("deleteConfirm"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.find("messageRow_" + hello), kSlowMs);
        QVERIFY(bobSees([&](const QList<Listed> &rows) {
            return std::none_of(rows.begin(), rows.end(), [&](const Listed &r) { return r.id == hello; });
        }));
        QVERIFY(h.savePicture("conversation-two-people"));
    }

    void pagingKeepsTheViewInPlace()
    {
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("messageRow_" + seeded.last()), kSlowMs);
        QVERIFY(!h.find("messageRow_" + seeded.first())); // not in the first sync
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList")->property("placed").toBool(), kSlowMs);
        auto *view = qobject_cast<QQuickItem *>(h.find("messageListView"));
        QVERIFY(view);

        // Scrolled to the top, again and again: each page comes in above the rows in view,
        // which stay where they were.
        // Where a row stands in the window (rows come and go as the list scrolls).
        auto yOf = [&](const QString &id) {
            QQuickItem *row = h.find("messageRow_" + id);
            return row ? qRound(row->mapToScene(QPointF(0, 0)).y()) : INT_MIN;
        };
        // The last message row wholly in view when paging began (it begins a screen before the
        // top), against where it stands once the page is in.
        const auto lastInView = [&] {
            const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
            const auto &messages = h.chat().messageItems();
            for (auto m = messages.crbegin(); m != messages.crend(); ++m) {
                QQuickItem *row = h.find("messageRow_" + m->id);
                if (row && row->isVisible() && shown.contains(row->mapRectToScene(row->boundingRect())))
                    return m->id;
            }
            return QString();
        };
        QString before;
        QString probe;
        int atStart = INT_MIN;
        QObject::connect(&h.chat(), &state::ChatStore::historyChanged, &h.chat(), [&] {
            if (h.chat().loadingOlder() && atStart == INT_MIN) {
                probe = lastInView();
                atStart = yOf(probe);
            }
        });
        // Until the store has the whole room. (Not until the first row exists: rows above the view
        // are made a little later, and on a busy machine the loop would ask for a page that
        // cannot come.)
        for (int page = 0; page < 10 && h.chat().canLoadOlder(); ++page) {
            QTRY_VERIFY_WITH_TIMEOUT(!h.find("messageList")->property("paging").toBool(), kSlowMs);
            before = h.chat().messageItems().first().id;
            atStart = INT_MIN;
            // Scrolled up the way a wheel does, a step at a time, until paging begins.
            auto stepUp = [&] {
                if (atStart != INT_MIN)
                    return true;
                const qreal top = view->property("originY").toReal();
                view->setProperty("contentY", qMax(top, view->property("contentY").toReal() - 120));
                return false;
            };
            // Each step lays the list out again: slow under a busy machine's sanitizers.
            QTRY_VERIFY2_WITH_TIMEOUT(stepUp(),
                qPrintable(QStringLiteral("page %1: canLoadOlder %2 loadingOlder %3 paging %4 top %5 first loaded %6")
                        .arg(page)
                        .arg(h.chat().canLoadOlder())
                        .arg(h.chat().loadingOlder())
                        .arg(h.find("messageList")->property("paging").toBool())
                        .arg(view->property("contentY").toReal() - view->property("originY").toReal())
                        .arg(h.chat().messageItems().size() > 0 && h.chat().messageItems().first().id == seeded.first())),
                3 * kSlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(
                h.chat().messageItems().first().id != before || !h.chat().canLoadOlder(), kSlowMs);
            QTRY_VERIFY_WITH_TIMEOUT(!h.chat().loadingOlder(), kSlowMs);
            QVERIFY2(!probe.isEmpty(), qPrintable(QStringLiteral("page %1: no message row in view").arg(page)));
            QTRY_COMPARE_WITH_TIMEOUT(yOf(probe), atStart, kSlowMs);
        }
        QVERIFY(!h.chat().canLoadOlder());
        QCOMPARE(h.chat().messageItems().first().system, true); // the joins before the first message
        // At the very top: the first message and the start of the conversation, nothing more asked.
        auto toTop = [&] {
            const qreal top = view->property("originY").toReal();
            view->setProperty("contentY", qMax(top, view->property("contentY").toReal() - 120));
            return h.find("messageRow_" + seeded.first()) && h.shown("beginningOfConversation");
        };
        QTRY_VERIFY_WITH_TIMEOUT(toTop(), 3 * kSlowMs);
        QVERIFY(!h.chat().loadingOlder());
    }

    void draftSurvivesARoomSwitchAndNewMessagesButton()
    {
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("messageRow_" + seeded.last()), kSlowMs);
        type(h, "half a thought");
        h.click("roomRow_" + quiet);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), quiet, kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), QString(), kSlowMs);
        QVERIFY(h.chat().getDraft(general).contains("half a thought"));
        // The empty room greets.
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("sayHello"), kSlowMs);
        QCOMPARE(h.text("emptyConversationTitle"), "This is the beginning of #quiet");
        h.click("roomRow_" + general);
        QTRY_COMPARE_WITH_TIMEOUT(
            h.find("composerInput")->property("text").toString(), "half a thought", kSlowMs);

        // Scrolled up, two messages from bob show the button; it takes the view down.
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("messageRow_" + seeded.last()), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList")->property("placed").toBool(), kSlowMs);
        auto *view = qobject_cast<QQuickItem *>(h.find("messageListView"));
        QObject *list = h.find("messageList");
        // The whole history first, so that scrolling up does not page. Asked of the store, not
        // by laying out the whole list again and again, which is slow on a busy machine.
        for (int page = 0; page < 20 && h.chat().canLoadOlder(); ++page) {
            QTRY_VERIFY_WITH_TIMEOUT(!h.chat().loadingOlder() && !list->property("paging").toBool(), kSlowMs);
            if (h.chat().canLoadOlder())
                h.chat().loadOlder();
            QTRY_VERIFY_WITH_TIMEOUT(!h.chat().loadingOlder(), kSlowMs);
        }
        QVERIFY(!h.chat().canLoadOlder());
        QTRY_VERIFY_WITH_TIMEOUT(!list->property("paging").toBool(), kSlowMs);
        QMetaObject::invokeMethod(view, "positionViewAtEnd");
        QTRY_VERIFY_WITH_TIMEOUT(list->property("stuck").toBool(), kSlowMs);
        view->setProperty("contentY", view->property("contentY").toReal() - 400);
        QTRY_VERIFY_WITH_TIMEOUT(!list->property("stuck").toBool(), kSlowMs);
        hs.sendMessage(bob, general, "new one");
        hs.sendMessage(bob, general, "new two");
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "new two"), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("newMessagesButton"), "2 new messages", kSlowMs);
        h.click("newMessagesButton");
        QTRY_VERIFY_WITH_TIMEOUT(!h.shown("newMessagesButton"), kSlowMs);
    }

    // A room chosen before the room list has it (just joined, not yet synced) opens once it
    // arrives.
    void roomChosenBeforeItIsListedOpens()
    {
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        const QString later = hs.createRoom(bob, { { "name", "later" }, { "preset", "public_chat" } });
        const QString hello = hs.sendMessage(bob, later, "hello from later");
        h.chat().selectRoom(later);
        QVERIFY(!h.chat().activeRoom().isValid());
        QVERIFY(hs.join(alice, later));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("messageRow_" + hello), kSlowMs);
        QCOMPARE(h.chat().activeRoomId(), later);
    }

    // A draft is kept in local storage: a new start of the program finds it in the composer.
    void draftSurvivesARestart()
    {
        QVariantMap kept;
        {
            test::HomeHarness h;
            QVERIFY(h.signIn(hs, "alice"));
            QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
            h.click("roomRow_" + general);
            QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), general, kSlowMs);
            // Formatted through the shortcut: the draft keeps the formatting.
            type(h, "for ");
            QTest::keyClick(&h.window, Qt::Key_B, Qt::ControlModifier);
            typeText(h, "later");
            QTRY_VERIFY_WITH_TIMEOUT(h.chat().getDraft(general).contains("later"), kSlowMs);
            QVERIFY(h.chat().getDraft(general).contains("bold"));
            for (const QString &key : h.storage.keys())
                if (key.startsWith("quillo.drafts:"))
                    kept.insert(key, h.storage.getItem(key));
        }
        QCOMPARE(kept.size(), 1);
        test::HomeHarness h(kept);
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), "for later", kSlowMs);
        QCOMPARE(composed(h), "for **later**");
    }

    // The toolbar's bold goes on for what is typed next and is sent as Markdown; three backticks
    // on an empty line make a code block, triple backticks inside a line inline code.
    void formattingIsSentAsMarkdown()
    {
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList") && h.find("messageList")->property("placed").toBool(), kSlowMs);
        type(h, "say ");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("format_bold"), kSlowMs);
        QVERIFY(!h.find("format_bold")->property("highlighted").toBool());
        // The toolbar is laid out a frame after it appears: click until the button takes it (a
        // missed click lands in the editor, at the caret).
        QTRY_VERIFY_WITH_TIMEOUT(
            h.find("format_bold")->property("highlighted").toBool() || (h.click("format_bold"), false), kSlowMs);
        QVERIFY(h.find("composerInput")->hasActiveFocus());
        typeText(h, "loud");
        QVERIFY(h.find("format_bold")->property("highlighted").toBool());
        QVERIFY(h.savePicture("composer-bold"));
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "say **loud**") && find(h, "say **loud**")->status.isEmpty(), kSlowMs);
        QVERIFY(find(h, "say **loud**")->formattedBody.contains("<strong>loud</strong>"));
        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), QString(), kSlowMs);
        QVERIFY(!h.find("format_bold")->property("highlighted").toBool());

        typeText(h, "```");
        QTRY_VERIFY_WITH_TIMEOUT(h.find("format_codeBlock")->property("highlighted").toBool(), kSlowMs);
        QCOMPARE(h.find("composerInput")->property("text").toString(), QString());
        typeText(h, "let x = 1;");
        QVERIFY(h.savePicture("composer-code-block"));
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "```\nlet x = 1;\n```"), kSlowMs);
        QVERIFY(find(h, "```\nlet x = 1;\n```")->formattedBody.contains("<pre><code>let x = 1;</code></pre>"));

        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), QString(), kSlowMs);
        QVERIFY(!h.find("format_codeBlock")->property("highlighted").toBool());
        typeText(h, "run ```ls -l``` now");
        QCOMPARE(h.find("composerInput")->property("text").toString(), "run ls -l now");
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "run `ls -l` now"), kSlowMs);
        QVERIFY(find(h, "run `ls -l` now")->formattedBody.contains("<code>ls -l</code>"));

        // A web address pasted over a selection links it; other text pastes as text.
        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), QString(), kSlowMs);
        typeText(h, "the docs");
        QTest::keyClick(&h.window, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
        QGuiApplication::clipboard()->setText("https://example.org/docs");
        QTest::keyClick(&h.window, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(h.find("composerInput")->property("text").toString(), "the docs");
        QCOMPARE(composed(h), "the [docs](https://example.org/docs)");
        QTest::keyClick(&h.window, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText("javascript:alert(1)");
        QTest::keyClick(&h.window, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(composed(h), "javascript:alert(1)");
    }

    // Leaving a room keeps its draft with the formatting; coming back restores it, and sending
    // removes the draft.
    void formattedDraftSurvivesARoomSwitch()
    {
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), general, kSlowMs);
        type(h, "> quoted");
        QTest::keyClick(&h.window, Qt::Key_Return, Qt::ShiftModifier);
        typeText(h, "with ");
        QTest::keyClick(&h.window, Qt::Key_I, Qt::ControlModifier);
        typeText(h, "style");
        QCOMPARE(composed(h), "> quoted\n> with *style*");
        h.click("roomRow_" + quiet);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), quiet, kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), QString(), kSlowMs);
        QVERIFY(h.chat().getDraft(general).contains("blockquote"));
        QVERIFY(h.chat().getDraft(quiet).isEmpty());
        h.click("roomRow_" + general);
        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), "quoted\nwith style", kSlowMs);
        QCOMPARE(composed(h), "> quoted\n> with *style*");
        h.click("composerInput");
        QTRY_VERIFY_WITH_TIMEOUT(h.find("composerInput")->hasActiveFocus(), kSlowMs);
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "> quoted\n> with *style*"), kSlowMs);
        QVERIFY(find(h, "> quoted\n> with *style*")->formattedBody.contains("<blockquote>"));
        QTRY_VERIFY_WITH_TIMEOUT(h.chat().getDraft(general).isEmpty(), kSlowMs);
    }

    // A jump (a search result) brings the message into the middle of the view and tints it for
    // a moment.
    void jumpHighlightsTheMessage()
    {
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList") && h.find("messageList")->property("placed").toBool(), kSlowMs);
        // The whole room, then a jump far above the view.
        for (int page = 0; page < 20 && h.chat().canLoadOlder(); ++page) {
            QTRY_VERIFY_WITH_TIMEOUT(!h.chat().loadingOlder(), kSlowMs);
            h.chat().loadOlder();
            QTRY_VERIFY_WITH_TIMEOUT(!h.chat().loadingOlder(), kSlowMs);
        }
        const QString target = seeded[10];
        QVERIFY(!h.find("messageRow_" + target) || !h.find("messageRow_" + target)->isVisible()
            || h.find("messageRow_" + target)->mapToScene(QPointF(0, 0)).y() < 0);
        h.chat().openSearchResult(general, target);
        QTRY_VERIFY_WITH_TIMEOUT(
            h.find("messageRow_" + target) && h.find("messageRow_" + target)->property("jumpHighlighted").toBool(),
            kSlowMs);
        QQuickItem *row = h.find("messageRow_" + target);
        auto *view = qobject_cast<QQuickItem *>(h.find("messageListView"));
        const qreal middle = row->mapToItem(view, QPointF(0, row->height() / 2)).y();
        QVERIFY2(middle > view->height() / 4 && middle < view->height() * 3 / 4, qPrintable(QString::number(middle)));
        QTRY_VERIFY_WITH_TIMEOUT(!row->property("jumpHighlighted").toBool(), kSlowMs);
    }

    // The composer's attachments: one file waits for its caption; a failed upload keeps it; files
    // dropped on the conversation go at once, a refused type gets the alert.
    void composerAttachments()
    {
        auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? QUrl::fromLocalFile(f.fileName())
                                                                                   : QUrl();
        };
        const QUrl photo = write("photo.png", test::png(Qt::blue, 32));
        const QUrl notes = write("notes.md", "# notes\n");
        const QUrl tool = write("tool.exe", "MZ");
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList") && h.find("messageList")->property("placed").toBool(), kSlowMs);
        QQuickItem *composer = h.find("composer");

        // The upload fails first: the file and the caption stay.
        QVERIFY(hs.injectFault("/upload", test::FakeHomeserver::Fault::ServerError));
        QMetaObject::invokeMethod(composer, "takeFiles", Q_ARG(QVariant, QVariant(QVariantList { photo })));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("attachmentTray"), kSlowMs);
        QCOMPARE(h.text("attachmentName"), "photo.png");
        QCOMPARE(h.text("attachmentHint"), "Add a caption (optional), then send");
        QTRY_VERIFY_WITH_TIMEOUT(h.find("composerInput")->hasActiveFocus(), kSlowMs);
        typeText(h, "the view");
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(composer->property("attachmentError").toString() != "", kSlowMs);
        QVERIFY(h.shown("attachmentTray"));
        QCOMPARE(h.find("composerInput")->property("text").toString(), "the view");
        // Again, and it goes.
        h.click("sendButton");
        QTRY_VERIFY_WITH_TIMEOUT(!h.shown("attachmentTray"), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "the view") && find(h, "the view")->attachment, kSlowMs);
        QCOMPARE(find(h, "the view")->attachment->name, "photo.png");
        QCOMPARE(h.find("composerInput")->property("text").toString(), QString());

        // Dropped: the allowed one goes, the other is refused by name.
        const QVariantList dropped { notes, tool };
        QMetaObject::invokeMethod(composer, "dropFiles", Q_ARG(QVariant, QVariant(dropped)));
        QTRY_VERIFY_WITH_TIMEOUT(h.ui().dialog().toMap().value("message").toString().contains("tool.exe"), kSlowMs);
        QCOMPARE(h.ui().dialog().toMap().value("message").toString(),
            "\u201Ctool.exe\u201D — that file type isn't allowed. You can change accepted types in Settings.");
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "notes.md") && find(h, "notes.md")->status.isEmpty(), kSlowMs);
        QVERIFY(!find(h, "tool.exe"));

        // Several chosen at once: the allowed ones go at once without a caption, the editor's text
        // stays for its own message.
        type(h, "still mine");
        const QVariantList chosen { write("one.md", "1"), tool, write("two.md", "2") };
        QMetaObject::invokeMethod(composer, "takeFiles", Q_ARG(QVariant, QVariant(chosen)));
        QTRY_VERIFY_WITH_TIMEOUT(find(h, "one.md") && find(h, "two.md") && find(h, "two.md")->status.isEmpty(), kSlowMs);
        QVERIFY(find(h, "one.md")->attachment && find(h, "two.md")->attachment);
        QVERIFY(!h.shown("attachmentTray"));
        QCOMPARE(h.find("composerInput")->property("text").toString(), "still mine");
    }

    // "@" suggests the room's people and "#" its conversations; Enter or Tab chooses instead of
    // sending; the mention goes out as a link to the person.
    void mentionAndChannelSuggestions()
    {
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList") && h.find("messageList")->property("placed").toBool(), kSlowMs);
        type(h, "hi @BO");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("mentionSuggestions"), kSlowMs);
        QCOMPARE(h.find("mentionSuggestions")->property("items").toList().size(), 1); // not alice herself
        QTest::keyClick(&h.window, Qt::Key_Return);
        // The person shows as "@name" and is sent as their user id.
        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), "hi @bob ", kSlowMs);
        QCOMPARE(composed(h), "hi " + bob.userId);
        QVERIFY(!h.shown("mentionSuggestions"));
        // The caret right after the mention does not suggest it again.
        h.find("composerInput")->setProperty("cursorPosition", 7);
        QVERIFY(!h.shown("mentionSuggestions"));
        h.find("composerInput")->setProperty("cursorPosition", 8);
        typeText(h, "see #qui");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("mentionSuggestions"), kSlowMs);
        QCOMPARE(h.find("mentionSuggestions")->property("kind").toString(), "#");
        QTest::keyClick(&h.window, Qt::Key_Tab);
        // The conversation shows as "#name" and is sent as a link to it.
        QTRY_COMPARE_WITH_TIMEOUT(
            h.find("composerInput")->property("text").toString(), "hi @bob see #quiet ", kSlowMs);
        QCOMPARE(composed(h), "hi " + bob.userId + " see [#quiet](" + client::permalinkPrefix() + quiet + ")");
        // No suggestion for a word that has none: Enter sends.
        typeText(h, "#nothing-like-it");
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), QString(), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.chat().messageItems().last().body.contains("nothing-like-it")
                && h.chat().messageItems().last().status.isEmpty(),
            kSlowMs);
        const client::MessageItem sent = h.chat().messageItems().last();
        QVERIFY2(sent.formattedBody.contains("bob"), qPrintable(sent.formattedBody));
        QVERIFY2(sent.formattedBody.contains("<a href="), qPrintable(sent.formattedBody));
    }

    // A code block of more than 16 lines folds to 260 pixels behind "Show more"; a short one
    // shows whole.
    void longCodeBlocksFold()
    {
        QStringList lines;
        for (int i = 1; i <= 30; ++i)
            lines << QStringLiteral("line %1").arg(i);
        const QString longOne = bobCli.run({ "say", general, "```\n" + lines.join('\n') + "\n```" }).trimmed();
        const QString shortOne = bobCli.run({ "say", general, "before\n```\nx = 1\ny = 2\n```\nafter" }).trimmed();
        QVERIFY(longOne.startsWith('$') && shortOne.startsWith('$'));
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_VERIFY_WITH_TIMEOUT(inRow(h, longOne, "codeBlockFrame"), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(inRow(h, shortOne, "codeBlockFrame"), kSlowMs);
        QVERIFY(reveal(h, longOne));
        QQuickItem *frame = inRow(h, longOne, "codeBlockFrame");
        QQuickItem *toggle = inRow(h, longOne, "codeFoldToggle");
        QTRY_COMPARE_WITH_TIMEOUT(frame->height(), 260.0, kSlowMs);
        QVERIFY(toggle->isVisible());
        QCOMPARE(toggle->property("text").toString(), "Show more");
        QVERIFY(!inRow(h, shortOne, "codeFoldToggle")->isVisible());
        QVERIFY(inRow(h, shortOne, "codeBlockFrame")->height() < 260);
        QVERIFY(h.savePicture("conversation-code-folded"));
        // The text around a short block stays with it.
        QVERIFY(h.find("messageRow_" + shortOne)->property("segments").toList().size() == 3);

        // The toggle stands just above the last message: at the end of the list it is in view.
        auto *view = qobject_cast<QQuickItem *>(h.find("messageListView"));
        auto clickToggle = [&] {
            QMetaObject::invokeMethod(view, "positionViewAtEnd");
            QTRY_VERIFY_WITH_TIMEOUT(toggle->mapToItem(view, QPointF(0, toggle->height())).y() <= view->height()
                    && toggle->mapToItem(view, QPointF(0, 0)).y() >= 0,
                kSlowMs);
            clickItem(h, toggle);
        };
        clickToggle();
        QTRY_VERIFY_WITH_TIMEOUT(frame->height() > 400, kSlowMs);
        QCOMPARE(toggle->property("text").toString(), "Show less");
        clickToggle();
        QTRY_COMPARE_WITH_TIMEOUT(frame->height(), 260.0, kSlowMs);
    }

    // Bob sends a picture, a file, a broken picture and one that claims to be enormous: the
    // picture's thumbnail shows and opens full size, the file downloads, the bad ones keep the
    // placeholder.
    void attachmentsShowOpenAndDownload()
    {
        auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? f.fileName() : QString();
        };
        const QByteArray picture = test::png(Qt::darkGreen, 64);
        const QByteArray notes = "three lines\nof plain\nnotes\n";
        // A bitmap header claiming 30000 x 30000 pixels, and nothing after it.
        QByteArray huge("BM", 2);
        QDataStream bmp(&huge, QIODevice::Append);
        bmp.setByteOrder(QDataStream::LittleEndian);
        bmp << quint32(54) << quint32(0) << quint32(54) << quint32(40) << qint32(30000) << qint32(30000)
            << quint16(1) << quint16(24) << quint32(0) << quint32(0) << qint32(2835) << qint32(2835)
            << quint32(0) << quint32(0);
        QMap<QString, QString> ids;
        for (const auto &[name, bytes] : { std::pair { "green.png", picture }, std::pair { "notes.txt", notes },
                 std::pair { "broken.png", QByteArray("no picture in here") }, std::pair { "huge.bmp", huge } }) {
            const QString path = write(name, bytes);
            QVERIFY(!path.isEmpty());
            int code = -1;
            ids[name] = bobCli.run({ "attach", general, path }, &code).trimmed();
            QCOMPARE(code, 0);
        }

        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageRow_" + ids["huge.bmp"]), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList")->property("placed").toBool(), kSlowMs);

        // The picture: its thumbnail in the row, the full picture over the window.
        QVERIFY(reveal(h, ids["green.png"]));
        QTRY_VERIFY_WITH_TIMEOUT(inRow(h, ids["green.png"], "mediaImage")->property("loaded").toBool(), kSlowMs);
        QVERIFY(!inRow(h, ids["green.png"], "mediaPlaceholder")->isVisible());
        QVERIFY(!inRow(h, ids["green.png"], "attachmentButton")); // a picture has no file card
        clickItem(h, inRow(h, ids["green.png"], "mediaThumbnail"));
        QTRY_VERIFY_WITH_TIMEOUT(h.floating("imageOverlay"), kSlowMs);
        QQuickItem *full = h.floating("fullImage");
        QVERIFY(full);
        QTRY_COMPARE_WITH_TIMEOUT(full->property("status").toInt(), 1 /* Image.Ready */, kSlowMs);
        QCOMPARE(full->property("implicitWidth").toInt(), 64);
        QVERIFY(h.savePicture("conversation-image-overlay"));
        QTest::keyClick(&h.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!h.floating("imageOverlay"), kSlowMs);
        QVERIFY(h.chat().activeRoomId() == general); // Escape went to the overlay only
        QVERIFY(reveal(h, ids["green.png"]));
        clickItem(h, inRow(h, ids["green.png"], "mediaThumbnail"));
        QTRY_VERIFY_WITH_TIMEOUT(h.floating("closeImage"), kSlowMs);
        clickItem(h, h.floating("closeImage"));
        QTRY_VERIFY_WITH_TIMEOUT(!h.floating("imageOverlay"), kSlowMs);

        // Broken and oversized pictures keep the placeholder; nothing opens.
        for (const QString name : { "broken.png", "huge.bmp" }) {
            QQuickItem *thumb = inRow(h, ids[name], "mediaThumbnail");
            QVERIFY(thumb);
            QTRY_COMPARE_WITH_TIMEOUT(thumb->property("status").toInt(), 3 /* Image.Error */, kSlowMs);
            QVERIFY2(inRow(h, ids[name], "mediaPlaceholder")->isVisible(), qPrintable(name));
            QVERIFY(!inRow(h, ids[name], "mediaImage")->property("loaded").toBool());
        }

        // The file is saved to the download folder under its name.
        QTemporaryDir downloads;
        views::Downloads::setFolder(downloads.path());
        QVERIFY(reveal(h, ids["notes.txt"]));
        clickItem(h, inRow(h, ids["notes.txt"], "attachmentButton"));
        const QString saved = downloads.filePath("notes.txt");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(saved), kSlowMs);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), notes);
        // Again: beside it, never over it.
        clickItem(h, inRow(h, ids["notes.txt"], "attachmentButton"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(downloads.filePath("notes (1).txt")), kSlowMs);
        views::Downloads::setFolder({});
    }

    // The emoji picker: a search picks a reaction, which then leads the frequently used list;
    // a category's emoji goes into the composer.
    void emojiPicker()
    {
        const QString bobs = bobCli.run({ "say", general, "pick something" }).trimmed();
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + general), kSlowMs);
        h.click("roomRow_" + general);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageRow_" + bobs), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.find("messageList")->property("placed").toBool(), kSlowMs);

        // Inside the open picker (each list and the composer have one).
        QString pickerName = "reactionPicker";
        auto inPicker = [&](const QString &name) -> QQuickItem * {
            QQuickItem *item = test::findItem(h.floating(pickerName), name);
            return item && item->isVisible() ? item : nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(hoverShows(h, bobs, "toolReact"), kSlowMs);
        clickItem(h, inRow(h, bobs, "toolReact"));
        QTRY_VERIFY_WITH_TIMEOUT(h.floating("reactionPicker"), kSlowMs);
        QQuickItem *search = inPicker("emojiSearch");
        QTRY_VERIFY_WITH_TIMEOUT(search->hasActiveFocus(), kSlowMs);
        // Nothing chosen yet: the usual eight.
        QVERIFY(inPicker("pick_🔥"));
        typeText(h, "party");
        QTRY_VERIFY_WITH_TIMEOUT(inPicker("emojiResultCount"), kSlowMs);
        QVERIFY(inPicker("emojiResultCount")->property("text").toString().endsWith(" results"));
        QVERIFY(!inPicker("emojiTab_smileys"));
        QVERIFY(h.savePicture("conversation-emoji-search"));
        clickItem(h, inPicker("pick_🎉"));
        QTRY_VERIFY_WITH_TIMEOUT(inRow(h, bobs, "reaction_🎉"), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!h.floating("reactionPicker"), kSlowMs);
        QCOMPARE(h.storage.getItem("quillo.emojiFrequent"), QStringLiteral("[\"🎉\"]"));

        // A search that finds nothing says so.
        clickItem(h, inRow(h, bobs, "addReaction"));
        QTRY_VERIFY_WITH_TIMEOUT(h.floating("reactionPicker"), kSlowMs);
        typeText(h, "zzzq");
        QTRY_VERIFY_WITH_TIMEOUT(inPicker("noEmojiFound"), kSlowMs);
        QCOMPARE(inPicker("emojiResultCount")->property("text").toString(), "0 results");
        QTest::keyClick(&h.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!h.floating("reactionPicker"), kSlowMs);

        // In the composer: the frequent tab leads with the last choice; a category's emoji goes in
        // at the caret.
        type(h, "hi ");
        pickerName = "composerEmojiPicker";
        // The toolbar with the button appears with the focus and is laid out on a later frame,
        // which a busy machine may not have drawn yet: click until the picker is open.
        QTRY_VERIFY_WITH_TIMEOUT(h.floating(pickerName) || (h.click("composerEmoji"), false), kSlowMs);
        QQuickItem *grid = inPicker("emojiGrid");
        QTRY_COMPARE_WITH_TIMEOUT(grid->property("count").toInt(), 1, kSlowMs); // just 🎉 now
        clickItem(h, inPicker("emojiTab_animals"));
        QTRY_VERIFY_WITH_TIMEOUT(inPicker("pick_🐶"), kSlowMs);
        clickItem(h, inPicker("pick_🐶"));
        QTRY_COMPARE_WITH_TIMEOUT(h.find("composerInput")->property("text").toString(), "hi 🐶", kSlowMs);
        QVERIFY(!h.floating(pickerName));
        QCOMPARE(h.storage.getItem("quillo.emojiFrequent"), QStringLiteral("[\"🐶\",\"🎉\"]"));
    }

    // A busy conversation of the demo workspace in two skins, light and dark, for a person to
    // look at (QUILLO_SHOT_DIR): formatting, a code block, a quote, a picture, reactions, a thread
    // summary and a message that did not send, all in one picture.
    void pictures()
    {
        if (qEnvironmentVariableIsEmpty("QUILLO_SHOT_DIR"))
            QSKIP("set QUILLO_SHOT_DIR to write the pictures");
        test::FakeHomeserver demo;
        QVERIFY2(demo.start(15000, { "--demo", "--demo-reply-delay-ms", "600000" }),
            qPrintable(demo.errorString()));
        // Engineering ends with a quote and the design channel's picture as well.
        {
            const test::FakeAccount lena = demo.login("lena", "quillo-demo");
            const auto roomOf = [&](const QString &alias) {
                return demo
                    .request("GET",
                        "/_matrix/client/v3/directory/room/" + QUrl::toPercentEncoding(alias + ":localhost"),
                        lena.accessToken)
                    .body.value("room_id")
                    .toString();
            };
            const QString engineering = roomOf("#engineering");
            QJsonObject picture;
            for (const QJsonValue &e :
                demo.control("GET", "/rooms/" + QUrl::toPercentEncoding(roomOf("#design")) + "/events")
                    .body.value("events")
                    .toArray()) {
                if (e["content"]["msgtype"] == "m.image")
                    picture = e["content"].toObject();
            }
            QVERIFY(!engineering.isEmpty() && !picture.isEmpty());
            const auto post = [&](const QJsonObject &content) {
                static int n = 0;
                return demo
                    .request("PUT",
                        QStringLiteral("/_matrix/client/v3/rooms/%1/send/m.room.message/pic%2")
                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(engineering)))
                            .arg(++n),
                        lena.accessToken, content)
                    .status;
            };
            QCOMPARE(post({ { "msgtype", "m.text" }, { "body", "> WAL handles one writer and many readers\n\nQuoting this for the docs." },
                         { "format", "org.matrix.custom.html" },
                         { "formatted_body", "<blockquote><p>WAL handles one writer and many readers</p></blockquote><p>Quoting this for the docs.</p>" } }),
                200);
            picture.insert("body", "evening-hills.png");
            QCOMPARE(post(picture), 200);
        }
        bool firstSignIn = true;
        struct Picture {
            QString skin, theme;
            QSize size;
            QString name;
        };
        // Tall enough for the whole end of the conversation; the narrow layout once.
        QList<Picture> pictures;
        for (const char *skin : { "branchy", "classic" }) {
            for (const char *theme : { "light", "dark" })
                pictures.append({ skin, theme, QSize(1200, 1300), QStringLiteral("conversation-%1-%2").arg(skin, theme) });
        }
        pictures.append({ "branchy", "light", QSize(600, 1300), "conversation-narrow" });
        for (const Picture &p : std::as_const(pictures)) {
            {
                test::HomeHarness h({ { "quillo_skin", p.skin }, { "quillo.theme", p.theme } }, p.size);
                bool done = false;
                h.auth().login(demo.baseUrl().toString(), "demo", "quillo-demo",
                    app::AuthStore::Done(
                        &h.window, [&](std::optional<matrix::MatrixError>) { done = true; }));
                QTRY_VERIFY_WITH_TIMEOUT(done && h.chat().ready(), kSlowMs);
                QString room;
                QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        for (const client::RoomItem &r : h.chat().roomsModel()->items()) {
                            if (r.name == "Engineering")
                                room = r.id;
                        }
                        return !room.isEmpty();
                    }(),
                    kSlowMs);
                // A formatted draft waits in the composer.
                h.chat().setDraft(room,
                    "{\"type\":\"doc\",\"content\":[{\"type\":\"blockquote\",\"content\":[{\"type\":"
                    "\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"quoted\"}]}]},{\"type\":"
                    "\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"Ship \"},{\"type\":\"text\","
                    "\"text\":\"it\",\"marks\":[{\"type\":\"bold\"}]},{\"type\":\"text\",\"text\":\" \"},"
                    "{\"type\":\"text\",\"text\":\"today\",\"marks\":[{\"type\":\"italic\"}]},{\"type\":"
                    "\"text\",\"text\":\" with \"},{\"type\":\"text\",\"text\":\"make\",\"marks\":[{\"type\":"
                    "\"code\"}]},{\"type\":\"text\",\"text\":\", \"},{\"type\":\"mention\",\"attrs\":{\"id\":"
                    "\"@sam:localhost\",\"label\":\"Sam\"}}]},{\"type\":\"codeBlock\",\"content\":[{\"type\":"
                    "\"text\",\"text\":\"git push\"}]}]}");
                h.chat().selectRoom(room);
                QTRY_VERIFY_WITH_TIMEOUT(h.chat().messageItems().size() > 5, kSlowMs);
                QTRY_VERIFY_WITH_TIMEOUT(
                    h.find("messageList") && h.find("messageList")->property("placed").toBool(), kSlowMs);
                // Whatever the sign-in shows over everything goes first: the account's first one
                // sets up encryption and shows the recovery code.
                if (std::exchange(firstSignIn, false)) {
                    QTRY_VERIFY_WITH_TIMEOUT(h.floating("recoveryCodeCard"), kSlowMs);
                    h.chat().dismissRecoveryCode();
                    QTRY_VERIFY_WITH_TIMEOUT(!h.floating("recoveryCodeCard"), kSlowMs);
                } else {
                    // Later ones start verifying against the first device, which never answers.
                    QTRY_VERIFY_WITH_TIMEOUT(h.floating("verificationCancel"), kSlowMs);
                    clickItem(h, h.floating("verificationCancel"));
                    QTRY_VERIFY_WITH_TIMEOUT(!h.floating("verificationModal"), kSlowMs);
                }
                // A message the server answers with garbage stays as not sent.
                QVERIFY(demo.injectFault("/send/m.room.message/", test::FakeHomeserver::Fault::Garbage, 1, 0, "PUT"));
                h.chat().send("Deploying the migration to staging now");
                QTRY_VERIFY_WITH_TIMEOUT(h.shown("failedLine"), kSlowMs);
                QVERIFY(h.framesDrawn());
                // The banners and notices above the composer take their own height only (they
                // once took most of the list's).
                QVERIFY(h.find("messageListView")->height() > h.find("channelView")->height() / 2);
                QVERIFY(h.savePicture(p.name));
            }
        }
    }
};

QTEST_MAIN(TestConversationView)
#include "tst_conversation_view.moc"
