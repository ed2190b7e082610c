// The Avatar view and the account list's pictures and badges, drawn offscreen over the real
// frame, with pictures loaded from the fake homeserver.
#include "FakeColorScheme.h"
#include "FakeHost.h"
#include "QuickTree.h"
#include "support/Pictures.h"
#include "app/Bootstrap.h"
#include "app/auth/AuthStore.h"
#include "app/auth/Session.h"
#include "app/avatar/AccountBadgeRunner.h"
#include "app/avatar/AuthedMedia.h"
#include "client/media/AccountBadges.h"
#include "client/media/MediaLoad.h"
#include "client/media/MediaUrls.h"
#include "core/CredentialStore.h"
#include "core/LocalStorage.h"
#include "matrix/Client.h"
#include "matrix/store/SyncStore.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

using quillo::test::kSlowMs;
using namespace quillo;
using namespace Qt::StringLiterals;

namespace {

// One running app frame with a window for test views. Give it sessions and it starts with those
// accounts, the first being active; give it none and nothing is written to storage.
struct Frame {
    // Static because every new Bootstrap points pictures at its own client; the constructor uses
    // this copy to put the test's client back. While it is empty, the frame's own choice stands.
    static inline app::AuthedMedia::ClientSource clientSource;
    explicit Frame(const QList<app::Session> &sessions = {})
    {
        if (!sessions.isEmpty()) {
            QJsonArray records;
            for (const auto &s : sessions)
                records.append(s.toJson(true));
            // The records have to be in storage before Bootstrap is built on it further down, or
            // the frame would start without these accounts.
            storage.setItem(app::kSessionsKey,
                QString::fromUtf8(QJsonDocument(
                    QJsonObject { { "sessions", records }, { "activeUserId", sessions[0].userId } })
                                      .toJson(QJsonDocument::Compact)));
        }
        app::BootstrapOptions options;
        // A fresh directory for each frame, so one frame's instance guard cannot meet that of
        // another.
        options.instanceGuardDir = guardDir.path();
        options.checkForUpdates = false;
        options.colorScheme = std::make_shared<test::FakeColorScheme>();
        options.credentials = &credentials;
        bootstrap = std::make_unique<app::Bootstrap>(engine, storage, host, options);
        // The frame's signed-in side points pictures at its own client; these views use the test's.
        if (clientSource)
            app::AuthedMedia::setClientSource(clientSource);
        window.resize(400, 300);
        window.show();
    }
    // The views go first, while the stores they are bound to still exist, then the bootstrap,
    // while the window, engine, storage and host it was built with are still there. Left to member
    // order alone, the window would go before the bootstrap.
    ~Frame()
    {
        items.clear();
        bootstrap.reset();
    }

    // Compiles a QML snippet with the needed imports put in front and shows its root item in the
    // window. The parent item set here is only the visual parent; ownership lies with items, so
    // the returned pointer is good until the Frame goes. A snippet that does not compile, or whose
    // root is no item, gives null and a warning with the errors.
    QQuickItem *make(const QByteArray &qml)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quillo.App\nimport Quillo.Stores 1.0\n" + qml,
            QUrl("qrc:/avatar-test.qml"));
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            qWarning() << component.errors();
            return nullptr;
        }
        item->setParentItem(window.contentItem());
        items.emplace_back(item);
        return item;
    }

    static QQuickItem *find(QQuickItem *from, const QString &name) { return quillo::test::findItem(from, name); }

    // Takes a point in the item's own coordinates, maps it to the scene, rounds it to whole pixels
    // and reads it from a fresh grab of the window. Scene points and image pixels coincide at a
    // device pixel ratio of 1. Each call renders again, so polling it sees later changes.
    QColor pixel(QQuickItem *item, QPointF at)
    {
        const QPoint p = item->mapToScene(at).toPoint();
        return window.grabWindow().pixelColor(p);
    }

    // Members are declared in the order they depend on each other: what the bootstrap is given
    // comes before it, and so is destroyed after it.
    QTemporaryDir guardDir;
    core::LocalStorage storage { QString() };
    core::MemoryCredentialStore credentials;
    test::FakeHost host;
    QQmlEngine engine;
    std::unique_ptr<app::Bootstrap> bootstrap;
    QQuickWindow window;
    std::vector<std::unique_ptr<QQuickItem>> items;
};

// Each channel may differ by up to 11, which leaves room for blending and rounding in the drawn
// image; a difference of 12 fails. Alpha is not compared.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
}

} // namespace

// One homeserver and one client, signed in as alice, serve the whole run, while each test builds
// its own Frame. Accounts, rooms and uploads therefore stay on the server from one test to the
// next.
class TestAvatarView : public QObject {
    Q_OBJECT

    test::FakeHomeserver hs;
    test::FakeAccount alice;
    std::unique_ptr<matrix::Client> client;

    // Uploads a 16 × 16 picture in one colour and waits for the server's answer, returning its mxc
    // address. An answer without content_uri leaves uri empty just as no answer does, so either
    // failure takes the full 20 seconds and gives an empty string.
    QString uploadPng(const QColor &colour)
    {
        matrix::HttpRequest r;
        r.method = "POST";
        r.path = "/_matrix/media/v3/upload";
        r.body = test::png(colour, 16);
        r.contentType = "image/png";
        QString uri;
        QObject context;
        client->http().send(r, matrix::Callback<matrix::HttpResponse>(&context, [&](matrix::HttpResponse a) {
            uri = a.json.value("content_uri").toString();
        }));
        if (!QTest::qWaitFor([&] { return !uri.isEmpty(); }, 20000))
            return {};
        return uri;
    }

private slots:
    // The server has to run before a user can be made, and the client needs that user's token and
    // the server's address. The source is set twice: directly, for media loaded before a Frame
    // exists, and on Frame, which sets it again after each Bootstrap has replaced it.
    void initTestCase()
    {
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        alice = hs.createUser("alice");
        matrix::ClientConfig c;
        c.homeserver = hs.baseUrl();
        c.userId = alice.userId;
        c.accessToken = alice.accessToken;
        client = std::make_unique<matrix::Client>(c, matrix::SyncStore::openInMemory());
        app::AuthedMedia::setClientSource([this] { return client.get(); });
        Frame::clientSource = [this] { return client.get(); };
    }
    // The source captures this test object, so it is taken back before the object and its client
    // are gone.
    void cleanupTestCase() { app::AuthedMedia::setClientSource({}); }

    // The initial comes from the name after one leading sigil, and "?" stands in when nothing is
    // left. The colour follows the seed if there is one, otherwise the name: "carol" seeded with
    // bob's id shows C in bob's colour. The colours are written out, so a change to the hash or
    // the palette fails here.
    void initialAndColour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("colour");
        QTest::newRow("room name skips #") << "#general"
                                           << ""
                                           << "G"
                                           << "#e5644e";
        QTest::newRow("empty name") << ""
                                    << ""
                                    << "?"
                                    << "#e0729a";
        QTest::newRow("only a sigil") << "#"
                                      << ""
                                      << "?"
                                      << "#6c8cff";
        QTest::newRow("user id skips one @") << "@@bob:example.org"
                                             << ""
                                             << "@"
                                             << "#6c8cff";
        QTest::newRow("seed picks the colour") << "carol"
                                               << "@bob:example.org"
                                               << "C"
                                               << "#6c8cff";
        QTest::newRow("lower case upper-cased") << "dave"
                                                << ""
                                                << "D"
                                                << "#b07cf0";
        QTest::newRow("hash wraps at 2^32") << "a very long display name that wraps the hash around"
                                            << ""
                                            << "A"
                                            << "#4db6ac";
        QTest::newRow("non-ASCII") << "Zoë"
                                   << ""
                                   << "Z"
                                   << "#4db6ac";
        // The emoji takes two UTF-16 units in a QString, so an initial made from the first QChar
        // alone would cut it in half.
        QTest::newRow("emoji kept whole") << "😀x"
                                          << ""
                                          << "😀"
                                          << "#e5644e";
    }
    void initialAndColour()
    {
        QFETCH(QString, name);
        QFETCH(QString, seed);
        QFETCH(QString, initial);
        QFETCH(QString, colour);
        Frame f;
        QQuickItem *a = f.make("Avatar { size: 50 }");
        QVERIFY(a);
        // Set as properties after creation, not written into the QML, so the names need no quoting
        // and the bindings have to follow a change.
        a->setProperty("name", name);
        a->setProperty("seed", seed);
        QQuickItem *tile = Frame::find(a, "avatarInitialTile");
        QQuickItem *text = Frame::find(a, "avatarInitial");
        QVERIFY(tile->isVisible());
        QCOMPARE(text->property("text").toString(), initial);
        QCOMPARE(tile->property("color").value<QColor>(), QColor(colour));
        QCOMPARE(text->property("font").value<QFont>().pixelSize(), 21); // 0.42 × 50
        QCOMPARE(a->width(), 50.0);
        // The top middle of the tile, 20 px from its centre: inside a circle of radius 25 and
        // above a 21 px letter in the middle. Polled, because the window may not have drawn the
        // new colour yet.
        QTRY_VERIFY_WITH_TIMEOUT(near(f.pixel(a, QPointF(25, 5)), QColor(colour)), kSlowMs);
    }

    // The edges fit 0.3 of the size, rounded, and never below 8: 36 gives 10.8 and so 11, 96 gives
    // 28.8 and so 29, while 20 would give 6 and is raised to 8.
    void presenceDot_data()
    {
        QTest::addColumn<QString>("presence");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("edge");
        QTest::newRow("online at 36") << "online" << 36 << true << "#2bac76"
                                      << "Online" << 11;
        QTest::newRow("idle at 96") << "idle" << 96 << true << "#d9a23a"
                                    << "Away" << 29;
        QTest::newRow("small keeps 8 px") << "online" << 20 << true << "#2bac76"
                                          << "Online" << 8;
        QTest::newRow("offline has none") << "offline" << 36 << false << ""
                                          << "" << 0;
        QTest::newRow("unknown has none") << "unknown" << 36 << false << ""
                                          << "" << 0;
    }
    void presenceDot()
    {
        QFETCH(QString, presence);
        QFETCH(int, size);
        QFETCH(bool, shown);
        QFETCH(QString, colour);
        QFETCH(QString, title);
        QFETCH(int, edge);
        Frame f;
        QQuickItem *a = f.make("Avatar { name: \"erin\" }");
        a->setProperty("size", size);
        a->setProperty("presence", presence);
        QQuickItem *dot = Frame::find(a, "avatarPresence");
        QCOMPARE(dot->isVisible(), shown);
        // Rows without a dot end here, so their empty colour and title and their edge of 0 are
        // never compared.
        if (!shown)
            return;
        QCOMPARE(dot->property("color").value<QColor>(), QColor(colour));
        QCOMPARE(int(dot->width()), edge);
        QCOMPARE(int(dot->height()), edge);
        // Lower right corner.
        QCOMPARE(dot->x() + dot->width(), a->width());
        QCOMPARE(dot->y() + dot->height(), a->height());
        // The title comes from a function on the QML side, so a small object calls it in a binding
        // and hands the text back as a property.
        QQmlComponent probe(&f.engine);
        probe.setData(
            "import QtQuick\nimport Quillo.App\nQtObject { property string t: AvatarStyle.presenceTitle(\""
                + presence.toUtf8() + "\") }",
            QUrl("qrc:/probe.qml"));
        std::unique_ptr<QObject> o(probe.create());
        QCOMPARE(o->property("t").toString(), title);
    }

    void pictureOrInitial_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("picture");
        QTest::newRow("loaded thumbnail") << "good" << true;
        QTest::newRow("mxc with three parts") << "threeParts" << false;
        QTest::newRow("missing on the server") << "missing" << false;
        QTest::newRow("not a picture") << "notPicture" << false;
        QTest::newRow("data URL") << "dataUrl" << true;
        // This kind has no branch in the test below, so src stays empty, as it is when no picture
        // address could be made.
        QTest::newRow("600 KiB account picture gave nothing") << "empty" << false;
    }
    void pictureOrInitial()
    {
        QFETCH(QString, kind);
        QFETCH(bool, picture);
        QString src;
        // The first three kinds go through the client's thumbnail address: an uploaded picture, an
        // mxc address with one part too many, and a well-formed one that nothing was uploaded
        // under. The data URLs need no server, and the one that is no PNG has to fail in decoding.
        if (kind == "good")
            src = client::avatarThumbnailUrl(client.get(), uploadPng(Qt::red), 48);
        else if (kind == "threeParts")
            src = client::avatarThumbnailUrl(client.get(), "mxc://localhost/a/b", 48);
        else if (kind == "missing")
            src = client::avatarThumbnailUrl(client.get(), "mxc://localhost/nothing", 48);
        else if (kind == "notPicture")
            src = "data:image/png;base64," + QString::fromLatin1(QByteArray("not a png").toBase64());
        else if (kind == "dataUrl")
            src = "data:image/png;base64," + QString::fromLatin1(test::png(Qt::red, 16).toBase64());

        Frame f;
        QQuickItem *a = f.make("Avatar { name: \"frank\"; size: 40 }");
        a->setProperty("src", src);
        QQuickItem *tile = Frame::find(a, "avatarInitialTile");
        QQuickItem *pic = Frame::find(a, "avatarPicture");
        if (picture) {
            // Loading and decoding end some time after src is set, so the picture is polled for.
            // The initial has to be gone by the time the picture shows, with no moment where both
            // are visible.
            QTRY_VERIFY_WITH_TIMEOUT(pic->isVisible(), kSlowMs);
            QVERIFY(!tile->isVisible());
            // A circle: red in the middle, the window's background in the corner.
            QTRY_VERIFY_WITH_TIMEOUT(near(f.pixel(a, QPointF(20, 20)), Qt::red), kSlowMs);
            // At size 40 the circle has radius 20 around (20, 20). The point (1, 1) lies about
            // 26.9 from there, so it is outside.
            QVERIFY(!near(f.pixel(a, QPointF(1, 1)), Qt::red));
            // Rounded: the corner at 22 % is cut too, but less than a circle's.
            a->setProperty("shape", "rounded");
            QCOMPARE(pic->property("radius").toDouble(), 40 * 0.22);
            // The radius of 8.8 puts the corner's centre at (8.8, 8.8). The point (6, 6) is about
            // 4 away from it and filled; (0.5, 0.5) is read as pixel (1, 1), about 11 away, and
            // stays background.
            QTRY_VERIFY_WITH_TIMEOUT(near(f.pixel(a, QPointF(6, 6)), Qt::red), kSlowMs);
            QVERIFY(!near(f.pixel(a, QPointF(0.5, 0.5)), Qt::red));
        } else {
            QTest::qWait(300); // give a load the time to (wrongly) succeed
            QVERIFY(tile->isVisible());
            QVERIFY(!pic->isVisible());
            QCOMPARE(Frame::find(a, "avatarInitial")->property("text").toString(), "F");
        }
    }

    // Any view can show loaded media through the image provider, decrypted attachments too.
    void imageProviderServesLoadedMedia()
    {
        const QString url = client::downloadUrl(client.get(), uploadPng(Qt::green));
        QString local;
        QObject context;
        // The load ends before the frame and its engine are built, so the address handed to the
        // callback has to stay good for an engine made afterwards.
        client::loadAuthedMedia(
            client.get(), url, matrix::Callback<QString>(&context, [&](QString s) { local = s; }));
        QTRY_VERIFY_WITH_TIMEOUT(!local.isEmpty(), kSlowMs);
        Frame f;
        QQuickItem *image = f.make("Image { width: 16; height: 16 }");
        image->setProperty("source", QUrl(local));
        QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1, kSlowMs); // Image.Ready
        QCOMPARE(image->property("sourceSize").toSize(), QSize(16, 16));
        QTRY_VERIFY_WITH_TIMEOUT(near(f.pixel(image, QPointF(8, 8)), Qt::green), kSlowMs);

        // An address with no media behind it has to end in an error, not keep the image loading or
        // leave the green picture in place as ready.
        image->setProperty("source", QUrl("image://media/999999"));
        QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 3, kSlowMs); // Image.Error
    }

    // A newer address wins over an older answer still on its way.
    void changingSourceKeepsTheLatest()
    {
        const QString first = client::avatarThumbnailUrl(client.get(), uploadPng(Qt::blue), 96);
        Frame f;
        QQuickItem *a = f.make("Avatar { name: \"grace\"; size: 30 }");
        // Both changes happen before the event loop runs again, so an answer for the first address
        // that arrives through it finds src already empty. The wait gives such an answer time to
        // arrive, and the initial must still be there afterwards.
        a->setProperty("src", first);
        a->setProperty("src", "");
        QTest::qWait(300);
        QVERIFY(Frame::find(a, "avatarInitialTile")->isVisible());
        // Asking again for the address that was given up has to work: the dropped answer may not
        // keep the picture from showing now.
        a->setProperty("src", first);
        QTRY_VERIFY_WITH_TIMEOUT(Frame::find(a, "avatarPicture")->isVisible(), kSlowMs);
    }

    // The account list: pictures or initials, and the badges of the other accounts kept by the
    // poller (a real unread count from the fake homeserver, and "sign in").
    void accountListPicturesAndBadges()
    {
        const test::FakeAccount bob = hs.createUser("bob");
        const test::FakeAccount carol = hs.createUser("carol");
        const test::FakeAccount dave = hs.createUser("dave");
        // Bob has to be invited and to have joined before carol writes, so that both messages
        // reach him as a member and count as unread.
        const QString room = hs.createRoom(carol, { { "invite", QJsonArray { bob.userId } } });
        QVERIFY(hs.join(bob, room));
        hs.sendMessage(carol, room, "one");
        hs.sendMessage(carol, room, "two");
        auto session = [&](const test::FakeAccount &a) {
            app::Session s;
            s.homeserver = hs.baseUrl().toString();
            s.userId = a.userId;
            s.deviceId = a.deviceId;
            s.accessToken = a.accessToken;
            return s;
        };
        // Alice comes first and is therefore the active account; bob and dave are the others.
        // Carol only writes messages and is not in the list.
        Frame f({ session(alice), session(bob), session(dave) });
        // The signed-in layer turns the poller on; this frame has none mounted.
        f.bootstrap->badgeRunner().setEnabled(true);
        // A user id begins with @, so "alice" is found at index 1 and passes the test for more
        // than 0. For the other accounts indexOf gives -1 and the picture address is empty, which
        // leaves them their initials.
        QQuickItem *list = f.make("AccountSwitcher { width: 360; pictureFor: function(userId) { return "
                                  "userId.indexOf(\"alice\") > 0 ? \""
            + ("data:image/png;base64," + test::png(Qt::red, 16).toBase64()) + "\" : \"\" } }");
        QVERIFY(list);
        QQuickItem *aliceRow = nullptr;
        // The assignment sits inside the polled condition, so the row is looked up again until the
        // list has built it. The other two rows are then looked up once, which relies on all rows
        // appearing together.
        QTRY_VERIFY_WITH_TIMEOUT((aliceRow = Frame::find(list, "accountRow_alice")), kSlowMs);
        QQuickItem *bobRow = Frame::find(list, "accountRow_bob");
        QQuickItem *daveRow = Frame::find(list, "accountRow_dave");
        QVERIFY(bobRow && daveRow);

        QTRY_VERIFY_WITH_TIMEOUT(Frame::find(aliceRow, "avatarPicture")->isVisible(), kSlowMs);
        QVERIFY(Frame::find(bobRow, "avatarInitialTile")->isVisible());
        QCOMPARE(Frame::find(bobRow, "avatarInitial")->property("text").toString(), "B");

        // Bob is not active: the poller counts his two unread messages.
        QQuickItem *bobBadge = Frame::find(bobRow, "accountBadge");
        QTRY_VERIFY_WITH_TIMEOUT(bobBadge->isVisible(), 10000);
        // The label is read as the badge's first child item, so putting another item before it in
        // the QML breaks the text checks here and below.
        QCOMPARE(bobBadge->childItems().value(0)->property("text").toString(), "2");
        // The active account shows no badge of the poller.
        QVERIFY(!Frame::find(aliceRow, "accountBadge")->isVisible());

        auto *badges
            = qobject_cast<client::AccountBadges *>(app::Bootstrap::storeFor(&f.engine, "AccountBadges"));
        QVERIFY(badges);
        // Dave's states are written straight into the store instead of being polled. The flag
        // alone shows "sign in" although both counts are 0; without it, a count of 120 is cut to
        // "99+".
        badges->set(dave.userId, { 0, 0, true });
        QQuickItem *daveBadge = Frame::find(daveRow, "accountBadge");
        QTRY_VERIFY_WITH_TIMEOUT(daveBadge->isVisible(), kSlowMs);
        QCOMPARE(daveBadge->childItems().value(0)->property("text").toString(), "sign in");
        badges->set(dave.userId, { 120, 3, false });
        QTRY_COMPARE_WITH_TIMEOUT(daveBadge->childItems().value(0)->property("text").toString(), "99+", kSlowMs);

        // Switching to bob drops his badge.
        f.bootstrap->auth().switchAccount(bob.userId);
        // The store has to forget bob's entry and the view has to hide the badge; checking both
        // tells which side failed.
        QTRY_VERIFY_WITH_TIMEOUT(!badges->badge(bob.userId), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!bobBadge->isVisible(), kSlowMs);
    }
};

// Pulls in the plugin of the statically linked QML module. Without it the linker may drop the
// plugin, and the import of Quillo.App in each snippet would fail.
Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)

QTEST_MAIN(TestAvatarView)
#include "tst_avatar_view.moc"
