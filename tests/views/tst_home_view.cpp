// The signed-in home against the fake homeserver: sections fill, rooms open, spaces switch,
// sections are arranged (and the change reaches another device), the palette finds rooms and
// messages, accounts switch, and signing out wipes the account's stores.
#include "HomeHarness.h"
#include "app/auth/AccountActions.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

// QML modules that are linked statically must be named in the executable, or the linker may drop
// their plugins and the QML imports fail at run time.
Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_SecurityPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_ConversationPlugin)

using namespace quillo;
using test::kSlowMs;

namespace {
// Matrix user ids contain "@" and ":", which become "%40" and "%3A", so that the id stays one
// segment when it is put into a request path.
QString enc(const QString &id)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(id));
}

// Holds the room ids that the tests use to build item names such as "roomRow_" plus id. The ids
// are new for every test, because init() builds the scene again.
struct Scene {
    QString general, hostile, space, design, dm;
};

// alice: "general" (bob there too, with a message), a room with a hostile name, the space
// "Engineering" with "design", and a direct conversation with bob.
Scene buildScene(test::FakeHomeserver &hs, const test::FakeAccount &alice, const test::FakeAccount &bob)
{
    // The order matters: bob has to be in "general" before he can post there, and "design" has to
    // exist before the space, whose child event carries its id.
    Scene s;
    // The public preset lets bob join without an invitation. The markup in the topic is there to
    // check that the header shows it literally.
    s.general = hs.createRoom(
        alice, { { "name", "general" }, { "topic", "<i>all</i> hands" }, { "preset", "public_chat" } });
    hs.join(bob, s.general);
    hs.sendMessage(bob, s.general, "hello quillo friends");
    s.hostile = hs.createRoom(alice, { { "name", "<b>bold</b> & <a href=\"x\">link</a>" } });
    s.design = hs.createRoom(alice, { { "name", "design" } });
    // The creation type "m.space" turns a room into a space. The child event uses the id of
    // "design" as its state key, so the link is made from the space's side only.
    s.space = hs.createRoom(alice,
        { { "name", "Engineering" }, { "creation_content", QJsonObject { { "type", "m.space" } } },
            { "initial_state",
                QJsonArray { QJsonObject { { "type", "m.space.child" }, { "state_key", s.design },
                    { "content", QJsonObject { { "via", QJsonArray { "localhost" } } } } } } } });
    s.dm = hs.createRoom(bob,
        { { "is_direct", true }, { "preset", "trusted_private_chat" },
            { "invite", QJsonArray { alice.userId } } });
    // Until alice joins, the conversation is only an invitation for her and not one of her rooms.
    hs.join(alice, s.dm);
    return s;
}

// Walks the folder recursively and keeps only the last part of each path, so "db/a/x" gives "x". A
// folder that is empty or does not exist gives an empty list, which lets callers poll it while
// files come and go.
QStringList filesUnder(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().section(u'/', -1);
    return out;
}
} // namespace

// One fake homeserver runs for the whole class, but its content is reset before each test
// function. A test first adds what it needs on the server, then creates its own HomeHarness, signs
// in and drives the window by item names. Sync is asynchronous, so most first looks at a new state
// poll with kSlowMs, and plain checks follow once that state is known to have arrived.
class TestHomeView : public QObject {
    Q_OBJECT

    test::FakeHomeserver hs;
    // Filled by init(). Ids and tokens kept from an earlier test would not belong to the server's
    // current content.
    test::FakeAccount alice, bob;
    Scene scene;

private slots:
    void initTestCase() { QVERIFY2(hs.start(), qPrintable(hs.errorString())); }
    void init()
    {
        // The reset has to come first, because the same two user names are created again for each
        // test.
        QVERIFY(hs.reset());
        alice = hs.createUser("alice");
        bob = hs.createUser("bob");
        scene = buildScene(hs, alice, bob);
        // A failed check in init() makes Qt Test skip the test function, so a scene that could not
        // be built is reported here and not as a missing row later on.
        QVERIFY(!scene.general.isEmpty() && !scene.space.isEmpty() && !scene.dm.isEmpty());
    }

    void sectionsFillRoomsOpenSpacesSwitchAndSignOutWipes()
    {
        test::HomeHarness h;
        QVERIFY(h.root);
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_COMPARE_WITH_TIMEOUT(h.router().name(), "home", kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("homeView"), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.chat().started(), kSlowMs);

        // The branchy skin by default: conversations in no branch, the DM, the branch.
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.general), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.dm), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("spaceRow_" + scene.space), kSlowMs);
        QVERIFY(h.shown("branchySidebar"));
        QVERIFY(h.shown("userMenu"));
        // The title is looked up inside this one header, as an item name like "sectionTitle" can
        // occur once per section.
        QVERIFY(!test::findItem(h.find("sectionHeader_convo"), "sectionTitle")
                     ->property("text")
                     .toString()
                     .isEmpty());
        // "design" lives in the branch, so home does not list it.
        QVERIFY(!h.shown("roomRow_" + scene.design));
        // A hostile name is shown as the text it is.
        QTRY_VERIFY_WITH_TIMEOUT(h.find("roomRow_" + scene.hostile), kSlowMs);
        // The name item is searched for within the row of this room, so the names in other rows
        // cannot be picked up by mistake.
        QQuickItem *hostileName = test::findItem(h.find("roomRow_" + scene.hostile), "roomRowName");
        QVERIFY(hostileName);
        QCOMPARE(hostileName->property("text").toString(), "<b>bold</b> & <a href=\"x\">link</a>");
        // The text property holds the raw string even when an item renders it as rich text, so the
        // comparison above is not enough: the format must be plain text too.
        QCOMPARE(hostileName->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(h.savePicture("home-branchy-dark"));

        // bob's message is unread: the badge (and with it the title) shows the total.
        QTRY_VERIFY_WITH_TIMEOUT(h.chat().notificationCount() > 0, kSlowMs);
        // The count was seen above zero just before, so this cannot pass merely because both
        // numbers are still 0.
        QTRY_COMPARE_WITH_TIMEOUT(h.host.badge, h.chat().notificationCount(), kSlowMs);

        // Opening a room shows its header.
        h.click("roomRow_" + scene.general);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), scene.general, kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("roomHeaderName"), "general", kSlowMs);
        // No wait is needed, as the header already shows this room's name. The tags must still be
        // there as characters.
        QCOMPARE(h.text("roomHeaderTopic"), "<i>all</i> hands");

        // Into the branch: its conversations, its card; the open room left with it.
        h.click("spaceRow_" + scene.space);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeSpaceId(), scene.space, kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.design), kSlowMs);
        QVERIFY(h.text("branchName").startsWith("Engineering"));
        // Entering a space closes the room that was open, so "general" must not stay active behind
        // the branch's list.
        QVERIFY(h.chat().activeRoomId().isEmpty());
        QVERIFY(h.shown("everywhereDivider"));
        h.click("allBranches");
        // "home" is the id that stands for being in no space; it is not a room id.
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeSpaceId(), "home", kSlowMs);

        // Sign out from the account menu: the device is signed out, the stores are wiped and
        // the sign-in view comes back.
        const QString dbFolder = h.dataDir.filePath("db");
        // The token is copied before signing out, because the session it is read from is gone
        // afterwards and the last check still needs it.
        const QString token = h.auth().activeSession()->accessToken;
        // Waits until store files really exist. Without this, the check for wiped files further
        // down could pass on a folder that never had any.
        QTRY_VERIFY_WITH_TIMEOUT(!filesUnder(dbFolder).isEmpty(), kSlowMs);
        h.click("accountButton");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("signOut"), kSlowMs);
        h.click("signOut");
        QTRY_COMPARE_WITH_TIMEOUT(h.router().name(), "login", kSlowMs);
        // The checks from here to the badge do not wait: by the time the router shows "login", the
        // session, the chat and its room list must already be cleared.
        QVERIFY(!h.auth().isAuthenticated());
        QVERIFY(!h.chat().started());
        QCOMPARE(h.chat().roomsModel()->count(), 0);
        QCOMPARE(h.host.badge, 0);
        // Only files with "quillo-sync" in their name have to disappear, and the removal may
        // finish after the view has changed, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(filesUnder(dbFolder).filter("quillo-sync").isEmpty(), kSlowMs);
        // The server no longer knows the device's token.
        QCOMPARE(hs.request("GET", "/_matrix/client/v3/account/whoami", token).status, 401);
    }

    void classicSkinRailAndArrangeSyncsToAnotherDevice()
    {
        // The harness takes the starting settings as key and value pairs. Mind the spelling: the
        // skin key has an underscore, the theme key a dot.
        test::HomeHarness h({ { "quillo_skin", "classic" }, { "quillo.theme", "light" } });
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.general), kSlowMs);
        QVERIFY(h.shown("classicSidebar"));
        QVERIFY(h.shown("spacesRail"));
        QVERIFY(h.shown("accountFooter"));
        QCOMPARE(h.text("sidebarTitleText"), "Everything");
        QVERIFY(h.savePicture("home-classic-light"));

        h.click("railSpace_" + scene.space);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("sidebarTitleText"), "Engineering", kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.design), kSlowMs);
        h.click("railEverything");
        QTRY_COMPARE_WITH_TIMEOUT(h.text("sidebarTitleText"), "Everything", kSlowMs);

        // Arrange: DMs up, favourites hidden; the dialog applies at once.
        h.click("arrangeSections");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("arrangeRow_dm"), kSlowMs);
        // One step up swaps "dm" with the section above it: from fav, convo, dm to fav, dm, convo.
        // Hiding "fav" leaves its place in the order as it was.
        h.click("moveUp_dm");
        h.click("toggleHidden_fav");
        QCOMPARE(
            h.chat().sidebarPrefs().value("order").toStringList(), QStringList({ "fav", "dm", "convo" }));
        QCOMPARE(h.chat().sidebarPrefs().value("hidden").toStringList(), QStringList({ "fav" }));
        // Hiding the next-to-last is allowed, the last is refused.
        h.click("toggleHidden_dm");
        // With "fav" and "dm" hidden, "convo" is the only section left, so its switch is disabled
        // and the sidebar can never be emptied.
        QVERIFY(!h.find("toggleHidden_convo")->isEnabled());
        // Shows the DM section again; its header is needed for the position check below.
        h.click("toggleHidden_dm");
        h.click("arrangeDone");
        QTRY_VERIFY_WITH_TIMEOUT(!h.shown("arrangeRow_dm"), kSlowMs);
        // The DM section now comes before the conversations.
        QQuickItem *dmHeader = h.find("sectionHeader_dm");
        QQuickItem *convoHeader = h.find("sectionHeader_convo");
        QVERIFY(dmHeader && convoHeader);
        // Each header's own y is relative to its parent, so both are mapped to the scene before
        // they are compared.
        QVERIFY(dmHeader->mapToScene({}).y() < convoHeader->mapToScene({}).y());

        // Another device of alice's reads what was saved, and its change comes back here.
        const test::FakeAccount other = hs.login("alice");
        const QString path
            = "/_matrix/client/v3/user/" + enc(alice.userId) + "/account_data/io.quillo.sidebar";
        // The request is sent again on each poll, since the expression is evaluated anew every
        // time. The save may therefore reach the server some time after the dialog was used.
        QTRY_VERIFY_WITH_TIMEOUT(hs.request("GET", path, other.accessToken).body.value("order").toArray()
                == QJsonArray({ "fav", "dm", "convo" }),
            kSlowMs);
        QCOMPARE(hs.request("GET", path, other.accessToken).body.value("v").toInt(), 1);
        // This change leaves out "fav" on purpose, and has no "hidden" entry either, to see how an
        // incomplete order is read.
        QCOMPARE(hs.request("PUT", path, other.accessToken,
                       { { "v", 1 }, { "order", QJsonArray { "convo", "dm" } },
                           { "folded", QJsonArray { "dm" } } })
                     .status,
            200);
        // A section missing from the saved order is added at the end: convo, dm becomes convo, dm,
        // fav. No section gets lost because another device did not list it.
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().sidebarPrefs().value("order").toStringList(),
            QStringList({ "convo", "dm", "fav" }), kSlowMs);
        // The folded list came in the same account data as the order, so it needs no wait of its
        // own.
        QCOMPARE(h.chat().sidebarPrefs().value("folded").toStringList(), QStringList({ "dm" }));
        QTRY_VERIFY_WITH_TIMEOUT(!h.shown("roomRow_" + scene.dm), kSlowMs); // folded
    }

    void paletteJumpsToRoomsAndFindsMessages()
    {
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.general), kSlowMs);
        // bob's message has arrived in the local timeline.
        QTRY_VERIFY_WITH_TIMEOUT(!h.chat().searchMessages("quillo").isEmpty(), kSlowMs);

        // The shortcut is sent to the window and not to an item, so it has to work wherever the
        // focus is.
        QTest::keyClick(&h.window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("commandPalette"), kSlowMs);
        // The palette can be visible before its field has the focus, and the Return and Escape
        // keys below depend on the focus.
        QTRY_VERIFY_WITH_TIMEOUT(h.find("paletteField")->hasActiveFocus(), kSlowMs);
        // Empty: the recent rooms and no messages.
        QVERIFY(h.shown("paletteResult_0"));
        QVERIFY(!h.find("paletteHit_0"));

        // Quick typing makes one people and public-room search, after the last letter.
        QObject *search = h.find("commandPalette")->findChild<QObject *>("commandSearch");
        QVERIFY(search);
        // The four values are set without returning to the event loop, so no timer can fire in
        // between. That is why the count is still 0 right after the loop and reaches 1 only once
        // events run again.
        for (const char *typed : { "d", "de", "dev", "deve" })
            h.find("paletteField")->setProperty("text", QString::fromLatin1(typed));
        QCOMPARE(search->property("searchesStarted").toInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(search->property("searchesStarted").toInt(), 1, kSlowMs);

        h.find("paletteField")->setProperty("text", "gen");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("paletteResult_0"), kSlowMs);
        // A second result is accepted if it is hidden or is not a room. Among alice's rooms only
        // "general" may match "gen".
        QVERIFY(!h.find("paletteResult_1") || !h.find("paletteResult_1")->isVisible()
            || h.find("paletteResult_1")->property("modelData").toMap().value("type") != "room");
        // No room name contains this word, but bob's message "hello quillo friends" does, so the
        // hit comes from the message search.
        h.find("paletteField")->setProperty("text", "quillo");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("paletteHit_0"), kSlowMs);
        QVERIFY(h.savePicture("palette-branchy-dark"));
        h.find("paletteField")->setProperty("text", "gen");
        // Waits for the old message hits to go, so that Return acts on the results for "gen" and
        // not on those of the previous text.
        QTRY_VERIFY_WITH_TIMEOUT(!h.find("paletteHit_0") || !h.find("paletteHit_0")->isVisible(), kSlowMs);
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!h.ui().commandOpen(), kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), scene.general, kSlowMs);

        // Escape closes the palette first and leaves chat focus mode untouched.
        QTest::keyClick(&h.window, Qt::Key_Period, Qt::ControlModifier);
        QVERIFY(h.ui().chatFocus());
        QTRY_VERIFY_WITH_TIMEOUT(!h.shown("topBar"), kSlowMs);
        QVERIFY(!h.shown("branchySidebar"));
        QTest::keyClick(&h.window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(h.ui().commandOpen(), kSlowMs);
        QTest::keyClick(&h.window, Qt::Key_Escape);
        // Checked at once, without polling: the key press itself must close the palette. Focus
        // mode survives this first Escape and ends only with the second one.
        QVERIFY(!h.ui().commandOpen());
        QVERIFY(h.ui().chatFocus());
        QTest::keyClick(&h.window, Qt::Key_Escape);
        QVERIFY(!h.ui().chatFocus());
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("topBar"), kSlowMs);
    }

    void accountsSwitchWithTheirRoomsDraftsAndPresence()
    {
        // A room only bob is in. Together with the hostile-named room, which only alice is in, it
        // shows whose list is on screen; "general" could not, as both are members.
        const QString bobsRoom = hs.createRoom(bob, { { "name", "bobs-corner" } });
        test::HomeHarness h;
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.general), kSlowMs);
        // bob is in this room too, so the draft would show up for him if drafts were kept by room
        // id alone.
        h.chat().setDraft(scene.general, "half a thought");
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().presenceOf(alice.userId), "online", kSlowMs);

        QVERIFY(h.signIn(hs, "bob")); // a second account becomes the active one
        QTRY_COMPARE_WITH_TIMEOUT(h.auth().activeUserId(), bob.userId, kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + bobsRoom), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!h.shown("roomRow_" + scene.hostile), kSlowMs);
        // Null and not just empty: for bob there is no draft at all. The room row checks before
        // this make sure the switch has gone through.
        QVERIFY(h.chat().getDraft(scene.general).isNull());
        QCOMPARE(h.chat().draftOwner(), bob.userId);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().presenceOf(bob.userId), "online", kSlowMs);

        // Both accounts stay signed in, so switching back needs no new sign-in, and alice's rooms
        // and draft must return.
        h.bootstrap->accounts().switchTo(alice.userId);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().userId(), alice.userId, kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.hostile), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!h.shown("roomRow_" + bobsRoom), kSlowMs);
        QCOMPARE(h.chat().getDraft(scene.general), "half a thought");
    }

    void narrowLayoutShowsOnePaneAtATime()
    {
        // The window is 700 px wide, which is narrow enough for the one-pane layout; the settings
        // stay at their defaults.
        test::HomeHarness h({}, QSize(700, 800));
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("mobileHome"), kSlowMs);
        QVERIFY(h.shown("mobileTabBar"));
        QVERIFY(!h.shown("topBar"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.general), kSlowMs);
        QVERIFY(h.savePicture("narrow-branchy-dark"));
        // While previews are on, a second line shows the last message, else the member count.
        auto previewOf = [&](const QString &room) {
            // A missing row, a missing line and a hidden line all give an empty string. That makes
            // the lambda usable while rows are still being built, and lets one comparison stand
            // for "no preview".
            QQuickItem *row = h.find("roomRow_" + room);
            auto *line = row ? row->findChild<QQuickItem *>("roomRowPreview") : nullptr;
            return line && line->isVisible() ? line->property("text").toString() : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(previewOf(scene.general).contains("hello quillo friends"), kSlowMs);
        // Nobody has written in this room and alice is its only member, so the line falls back to
        // the count, in the singular.
        QTRY_COMPARE_WITH_TIMEOUT(previewOf(scene.hostile), "1 member", kSlowMs);
        h.ui().setShowMessagePreviews(false);
        QTRY_COMPARE_WITH_TIMEOUT(previewOf(scene.general), QString(), kSlowMs);
        h.ui().setShowMessagePreviews(true);
        // The chrome hides after more than 48 px of continued scrolling down past 140 px, and
        // comes back only below 140 px.
        QQuickItem *list = h.find("roomList");
        QObject *home = h.find("mobileHome");
        QVERIFY(list && home);
        // Counting starts from 100, the last position below 140. At 141 only 41 px have been
        // scrolled, so the chrome stays; at 160 it is 60 px, so it hides. Going back to 150
        // changes nothing, and 139 brings it back. The jump to 300 is 161 px and hides it again,
        // and 0 shows it.
        const QList<std::pair<int, bool>> steps { { 100, false }, { 141, false }, { 160, true },
            { 150, true }, { 139, false }, { 300, true }, { 0, false } };
        for (const auto &[y, hidden] : steps) {
            // A list view's origin can move away from 0 as rows are created or resized. Adding it
            // makes y the distance from the top of the content.
            list->setProperty("contentY", y + list->property("originY").toReal());
            // No wait here, so the state has to follow each scroll position directly. Polling
            // could let a late change from one step count for the next.
            QCOMPARE(home->property("chromeHidden").toBool(), hidden);
        }
        h.click("roomRow_" + scene.general);
        QTRY_COMPARE_WITH_TIMEOUT(h.ui().mobilePane(), "conversation", kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("channelView"), kSlowMs);
        QVERIFY(!h.shown("mobileHome"));
        QVERIFY(!h.shown("mobileTabBar"));
        h.click("backToList");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("mobileHome"), kSlowMs);
        // Mentions show in the conversation pane and keep the tab bar.
        h.click("tabMentions");
        QTRY_COMPARE_WITH_TIMEOUT(h.ui().mobilePane(), "conversation", kSlowMs);
        // The pane name is "conversation" here as well as for an open room, so the tab bar cannot
        // depend on the pane name alone.
        QVERIFY(h.shown("mobileTabBar"));
    }

    // The simple skin shows a branch the user is in only through a channel as a group of its own.
    void simpleSkinShowsBranchesNotJoined()
    {
        const QString club = hs.createRoom(bob,
            { { "name", "Book club" }, { "preset", "public_chat" },
                { "creation_content", QJsonObject { { "type", "m.space" } } } });
        // The link is made from the channel's side, with a parent event whose state key is the
        // space's id. Unlike "design" in the scene, the space itself lists no child.
        const QString reading = hs.createRoom(bob,
            { { "name", "reading" }, { "preset", "public_chat" },
                { "initial_state",
                    QJsonArray { QJsonObject { { "type", "m.space.parent" }, { "state_key", club },
                        { "content",
                            QJsonObject { { "via", QJsonArray { "localhost" } }, { "canonical", true } } } } } } });
        // alice joins the channel but not "Book club"; joining the space as well would make it an
        // ordinary branch and no ghost.
        hs.join(alice, reading);
        test::HomeHarness h({ { "quillo_skin", "simple" }, { "quillo.theme", "light" } });
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("simpleGhost_" + club), kSlowMs);
        QVERIFY(h.shown("simpleChannel_" + reading));
        // The separator and the space at the end belong to the compared text.
        QCOMPARE(h.text("simpleGhostLine"), "You're in 1 channel · ");
        QVERIFY(h.savePicture("simple-ghost-light"));
        h.click("simpleChannel_" + reading);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), reading, kSlowMs);
        h.click("simpleGhostJoin");
        // The button does not join by itself: it hands the space's id to the UI state, and that is
        // what is checked.
        QTRY_COMPARE_WITH_TIMEOUT(h.ui().joinSpaceId(), club, kSlowMs);
    }

    // The narrow home's sheets: invitations behind one row, and a held room's actions.
    void narrowInvitationsAndRoomActions()
    {
        // alice is invited but does not join here, unlike in the scene's direct conversation, so
        // the invitation is still open when she signs in.
        const QString invited
            = hs.createRoom(bob, { { "name", "secret plans" }, { "invite", QJsonArray { alice.userId } } });
        // A channel of a space alice has not joined: the space shows as a ghost row.
        const QString guild = hs.createRoom(bob,
            { { "name", "Guild" }, { "preset", "public_chat" },
                { "creation_content", QJsonObject { { "type", "m.space" } } } });
        const QString guildChat = hs.createRoom(bob,
            { { "name", "guild chat" }, { "preset", "public_chat" },
                { "initial_state",
                    QJsonArray { QJsonObject { { "type", "m.space.parent" }, { "state_key", guild },
                        { "content",
                            QJsonObject {
                                { "via", QJsonArray { "localhost" } }, { "canonical", true } } } } } } });
        hs.join(alice, guildChat);
        test::HomeHarness h({}, QSize(700, 800));
        QVERIFY(h.signIn(hs, "alice"));
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("mobileGhost_" + guild), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("mobileInvitesRow"), kSlowMs);
        QCOMPARE(h.text("mobileInvitesTotal"), "1");
        QVERIFY(!h.shown("invite_" + invited)); // not inline in the list
        h.click("mobileInvitesRow");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("invitesSheet"), kSlowMs);
        h.click("acceptInvite");
        QTRY_VERIFY_WITH_TIMEOUT(!h.shown("invitesSheet"), kSlowMs);
        // True only when the room is in the list and no longer marked as an invitation. A room not
        // listed yet gives false, so the caller can keep polling.
        auto joined = [&] {
            for (const client::RoomItem &r : h.chat().roomsModel()->items())
                if (r.id == invited)
                    return !r.pendingInvite;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(joined(), kSlowMs);
        // An accepted invitation opens its conversation.
        QTRY_COMPARE_WITH_TIMEOUT(h.chat().activeRoomId(), invited, kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.ui().mobilePane(), "conversation", kSlowMs);
        h.click("backToList");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("mobileHome"), kSlowMs);
        // That was the only invitation, so the row must vanish and not show a total of 0.
        QVERIFY(!h.shown("mobileInvitesRow"));

        // Holding a row opens its sheet instead of the room; the sheet's choices close it.
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.general), kSlowMs);
        QVERIFY(h.hold("roomRow_" + scene.general, [&] { return h.shown("roomActionSheet"); }));
        // The room accepted before is still the active one, which proves that letting go of the
        // held row did not count as a click on "general".
        QCOMPARE(h.chat().activeRoomId(), invited);
        QCOMPARE(h.text("sheetFavourite"), "Add to favorites");
        h.click("sheetCancel");
        QTRY_VERIFY_WITH_TIMEOUT(!h.shown("roomActionSheet"), kSlowMs);
        // Cancel closed the sheet, so the row has to be held a second time before a choice can be
        // made.
        QVERIFY(h.hold("roomRow_" + scene.general, [&] { return h.shown("roomActionSheet"); }));
        h.click("sheetFavourite");
        QTRY_VERIFY_WITH_TIMEOUT(!h.shown("roomActionSheet"), kSlowMs);
        // Looks in the favourites model and not at the sheet, so it turns true only when the room
        // has really been moved there.
        auto favourite = [&] {
            for (const client::RoomItem &r : h.chat().favoritesModel()->items())
                if (r.id == scene.general)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(favourite(), kSlowMs);
        QCOMPARE(h.chat().activeRoomId(), invited);

        // The time of last activity on the rows.
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.general), kSlowMs);
        // Fetched after the room became a favourite, because changing sections can replace the row
        // item and leave an older pointer dangling.
        QQuickItem *row = h.find("roomRow_" + scene.general);
        auto activity = [&](qint64 ts) {
            QVariant out;
            // An untyped QML function takes and returns QVariant, so the number is wrapped in one;
            // passing it as a plain qint64 would not match the signature.
            QMetaObject::invokeMethod(row, "activityText", Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, ts));
            return out.toString();
        };
        const QDateTime now = QDateTime::currentDateTime();
        // Late yesterday can be less than 24 hours ago: at 10:00 it is 11 hours. The weekday is
        // still expected, so the label must go by calendar days and not by elapsed time.
        const QDateTime yesterdayLate(now.date().addDays(-1), QTime(23, 0));
        const QDateTime eightDays = now.addDays(-8);
        const QDateTime earlierToday(now.date(), QTime(0, 5));
        // Zero and negative times count as no activity and give an empty text, not a date in 1970.
        QCOMPARE(activity(0), "");
        QCOMPARE(activity(-5), "");
        QCOMPARE(activity(yesterdayLate.toMSecsSinceEpoch()), QLocale().toString(yesterdayLate, "ddd"));
        QCOMPARE(activity(eightDays.toMSecsSinceEpoch()), QLocale().toString(eightDays, "d MMM"));
        // Only the minutes are checked, because the hour of 00:05 is written differently in
        // 12-hour and 24-hour locales.
        QVERIFY(activity(earlierToday.toMSecsSinceEpoch()).contains("05"));
    }

    // Pictures of every skin and theme for a person to look at (QUILLO_SHOT_DIR).
    void pictures()
    {
        // Without the variable the test is skipped and not failed, so ordinary runs do not spend
        // time on ten sign-ins.
        if (qEnvironmentVariableIsEmpty("QUILLO_SHOT_DIR"))
            QSKIP("set QUILLO_SHOT_DIR to write the pictures");
        for (const char *skin : { "branchy", "simple", "classic", "crisplight", "crispdark" }) {
            for (const char *theme : { "light", "dark" }) {
                // Five skins times two themes make ten pictures. Each pass has its own harness,
                // destroyed before the next, while the server content stays the same, since init()
                // runs once per test function.
                test::HomeHarness h({ { "quillo_skin", skin }, { "quillo.theme", theme } });
                QVERIFY(h.signIn(hs, "alice"));
                QTRY_VERIFY_WITH_TIMEOUT(h.shown("roomRow_" + scene.general), kSlowMs);
                h.click("roomRow_" + scene.general);
                QTRY_COMPARE_WITH_TIMEOUT(h.text("roomHeaderName"), "general", kSlowMs);
                QTest::qWait(300); // let pictures settle; only the picture depends on it
                // Skin and theme are both in the name, as in "home-simple-dark", so no picture
                // overwrites another.
                QVERIFY(h.savePicture(QStringLiteral("home-%1-%2").arg(skin, theme)));
            }
        }
    }
};

// The tests open real windows, so they need the main function that creates a GUI application and
// not the guiless one.
QTEST_MAIN(TestHomeView)
#include "tst_home_view.moc"
