// The sign-in view and the add-account dialog, drawn offscreen over the real stores and
// driven like a person would, against the fake homeserver.
#include "FakeColorScheme.h"
#include "FakeHost.h"
#include "QuickTree.h"
#include "app/Bootstrap.h"
#include "app/auth/AuthStore.h"
#include "app/router/Router.h"
#include "app/ui/UiStore.h"
#include "core/AppSettings.h"
#include "core/CredentialStore.h"
#include "core/LocalStorage.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

using quillo::test::kSlowMs;
using namespace quillo;

namespace {

// The text for a refused sign-in. The dash and the curly apostrophes are part of the comparison.
const QString kGeneric = QStringLiteral("Nope — that didn’t work. You sure you’ve got the right details?");

// A whole program around one test: the real stores from Bootstrap over a fake host and colour
// scheme, plus a small scene in a window. What Bootstrap is given (engine, storage, host,
// credentials) is declared before it, so that it outlives it.
struct Harness {
    explicit Harness(const QString &route = QStringLiteral("/login"))
    {
        app::BootstrapOptions options;
        options.initialRoute = route;
        // A directory of its own, so that the guard here does not meet another program's and turn
        // into the duplicate.
        options.instanceGuardDir = guardDir.path();
        options.checkForUpdates = false;
        options.colorScheme = std::make_shared<test::FakeColorScheme>();
        // Only a pointer is handed over, so the credential store has to live as long as the
        // bootstrap.
        options.credentials = &credentials;
        // Comes before the scene is created, because its bindings read Router, Auth and Ui during
        // creation.
        bootstrap = std::make_unique<app::Bootstrap>(engine, storage, host, options);
        // The route's view and the add-account dialog as the root view mounts them.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The address given with the text is not a real resource; it serves as the base for
        // relative paths and names the scene in error messages. The dialog's Loader comes last and
        // so is stacked on top.
        component.setData(R"(
            import QtQuick
            import Quillo.App
            import Quillo.Stores 1.0
            Item {
                Loader { anchors.fill: parent; source: Router.viewSource(Router.name) }
                AccountSwitcher { x: 600; y: 20; width: 300; visible: Auth.isAuthenticated }
                Loader { anchors.fill: parent; active: Ui.addAccountOpen; sourceComponent: AddAccountModal {} }
            }
        )",
            QUrl(QStringLiteral("qrc:/login-view-test.qml")));
        // create() leaves the object to its caller; root takes that ownership.
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root)
            qWarning() << component.errors();
        window.resize(1000, 800);
        // This parent decides drawing and mouse input only. It does not own the item, so root
        // still has to delete it.
        root->setParentItem(window.contentItem());
        // Set by hand, since an item put under contentItem does not take the window's size, and
        // the Loaders fill this item.
        root->setSize(QSizeF(1000, 800));
        window.show();
    }
    // The scene goes first, while the stores its bindings read still exist; then the bootstrap,
    // while the engine and storage it was given are still there.
    ~Harness()
    {
        root.reset();
        bootstrap.reset();
    }

    // By object name, through the drawn tree (a Repeater's rows have no object parent).
    QQuickItem *find(const QString &name) const { return find(root.get(), name); }
    // Starts from a given item, for names that occur once per row: "accountActive" is looked for
    // inside one account's row.
    static QQuickItem *find(QQuickItem *from, const QString &name) { return quillo::test::findItem(from, name); }
    // False for a missing item as well as a hidden one. isVisible() also takes in hidden parents.
    bool shown(const QString &name) const
    {
        const QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    // A missing item yields a text such as "<missing loginError>", so the failed comparison names
    // it.
    QString text(const QString &name) const
    {
        const QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    void fill(const QString &name, const QString &value)
    {
        QQuickItem *item = find(name);
        // The check returns from this helper only: the test is marked as failed but carries on
        // with its next line. The same holds in click().
        QVERIFY2(item, qPrintable(name));
        // Sets the property without key presses, so focus and key handling play no part.
        item->setProperty("text", value);
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible(), qPrintable(name));
        // A real click at the item's centre in window coordinates. Something lying on top would
        // receive it instead, just as for a person.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }
    app::AuthStore &auth() const { return bootstrap->auth(); }
    app::Router &router() const { return bootstrap->router(); }

    QTemporaryDir guardDir;
    core::LocalStorage storage { QString() };
    core::MemoryCredentialStore credentials;
    test::FakeHost host;
    QQmlEngine engine;
    std::unique_ptr<app::Bootstrap> bootstrap;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

} // namespace

// The tests share one server; each builds its own Harness and so starts with nobody signed in.
class TestLoginView : public QObject {
    Q_OBJECT

    test::FakeHomeserver hs;
    QString server() const { return hs.baseUrl().toString(); }

private slots:
    void initTestCase() { QVERIFY2(hs.start(), qPrintable(hs.errorString())); }
    // Qt Test calls this before each test function, so alice and bob are always made after a
    // reset.
    void init()
    {
        QVERIFY(hs.reset());
        hs.createUser("alice");
        hs.createUser("bob");
    }

    void signsInAndStoresTheSession()
    {
        Harness h;
        QVERIFY(h.root);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginView"), kSlowMs);
        QCOMPARE(h.text("loginHeading"), "Sign in to Quillo");
        QCOMPARE(h.text("loginSubtitle"), "Private, encrypted, on a server you control.");
        QCOMPARE(h.text("loginDivider"), "or sign in with password");
        QCOMPARE(h.text("loginSubmit"), "Sign in");
        QCOMPARE(h.text("loginVersion"), "Quillo Chat v" + core::AppSettings::get().version);
        QVERIFY(!h.shown("loginBack"));
        QVERIFY(!h.shown("loginExpiredNotice"));
        QVERIFY(!h.find("loginSso")->isEnabled());
        // Nothing prefilled: the server field takes the keys.
        QTRY_VERIFY_WITH_TIMEOUT(h.find("loginServer")->hasActiveFocus(), kSlowMs);

        h.fill("loginServer", server());
        // The spaces are deliberate: the name has to be trimmed, since the account signed in below
        // is plain alice.
        h.fill("loginUsername", " alice ");
        // Server and name alone are not enough; the button waits for the password.
        QVERIFY(!h.find("loginSubmit")->isEnabled());
        h.fill("loginPassword", test::FakeHomeserver::defaultPassword());
        QVERIFY(h.find("loginSubmit")->isEnabled());
        h.click("loginSubmit");

        QTRY_COMPARE_WITH_TIMEOUT(h.router().name(), "home", kSlowMs);
        QCOMPARE(h.auth().activeUserId(), hs.userId("alice"));
        QVERIFY(h.storage.getItem("quillo.sessions").contains(hs.userId("alice")));
        // Polled, unlike the session list above: the credential may be written after the route has
        // changed.
        QTRY_VERIFY_WITH_TIMEOUT(h.credentials.contains(hs.userId("alice")), kSlowMs);

        // Ended by the server: back on the sign-in view, which says why.
        h.auth().logout(true);
        QTRY_COMPARE_WITH_TIMEOUT(h.router().name(), "login", kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginExpiredNotice"), kSlowMs);
        // The way back belongs to adding an account; after this logout there is no account to
        // return to.
        QVERIFY(!h.shown("loginBack"));
    }

    void failureShowsMappedTextAndFormStaysUsable()
    {
        Harness h;
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginView"), kSlowMs);
        h.fill("loginServer", server());
        h.fill("loginUsername", "alice");
        h.fill("loginPassword", "wrong-password");
        h.click("loginSubmit");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginError"), kSlowMs);
        QCOMPARE(h.text("loginError"), kGeneric);
        QCOMPARE(h.router().name(), "login");
        QVERIFY(!h.auth().isAuthenticated());
        // The label and the enabled state show that the form has left its busy state after the
        // failure.
        QCOMPARE(h.text("loginSubmit"), "Sign in");
        QVERIFY(h.find("loginSubmit")->isEnabled());

        // Switching the mode clears the error and changes every mode text.
        h.click("loginModeToggle");
        // Checked without waiting, so the error has to go within the click itself.
        QVERIFY(!h.shown("loginError"));
        QCOMPARE(h.text("loginHeading"), "Create your account");
        QCOMPARE(h.text("loginDivider"), "create an account");
        QCOMPARE(h.text("loginSubmit"), "Create account");
        // The toggle names the mode it leads to, so it now offers the sign-in.
        QCOMPARE(h.text("loginModeToggle"), "Sign in");

        // A taken username shows its own text.
        h.fill("loginUsername", "alice");
        // The server is not filled in again: the field has to keep its value across the change of
        // mode.
        h.fill("loginPassword", "long-enough-pw");
        h.click("loginSubmit");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginError"), kSlowMs);
        QCOMPARE(h.text("loginError"), "That username’s taken. Try another one.");

        // Only the name changes. Server and password stay from the failed try, which shows that a
        // failure does not empty the form.
        h.fill("loginUsername", "carol");
        h.click("loginSubmit");
        QTRY_COMPARE_WITH_TIMEOUT(h.router().name(), "home", kSlowMs);
        QCOMPARE(h.auth().activeUserId(), hs.userId("carol"));
    }

    void busyWhileTheServerThinks()
    {
        // Holds up the sign-in request so that the busy state can be seen. Limited to POST because
        // in Matrix a GET on the same path lists the login types, and the fault must not be spent
        // on that.
        QVERIFY(hs.injectFault("/login", test::FakeHomeserver::Fault::Hang, 1, 1500, "POST"));
        Harness h;
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginView"), kSlowMs);
        h.fill("loginServer", server());
        h.fill("loginUsername", "alice");
        h.fill("loginPassword", test::FakeHomeserver::defaultPassword());
        h.click("loginSubmit");
        // Once the label has changed, the spinner and the disabled button are checked without
        // waiting: the three change together.
        QTRY_COMPARE_WITH_TIMEOUT(h.text("loginSubmit"), "Signing in…", kSlowMs);
        QVERIFY(h.shown("loginSpinner"));
        QVERIFY(!h.find("loginSubmit")->isEnabled());
        // Has a longer limit of its own, as the held-up answer comes on top of the usual time.
        QTRY_COMPARE_WITH_TIMEOUT(h.router().name(), "home", 15000);
    }

    void prefillsFromTheRouteAndFocusesPassword()
    {
        const QString hosted = "https://Acme." + core::AppSettings::get().workspaceDomain + "/";
        // Encoding turns the colon and slashes into %3A and %2F, so the address stays one query
        // value. hs is given twice and the first one wins; %40bob is "@bob", shown without its @.
        Harness h(
            "/login?hs=" + QString::fromLatin1(QUrl::toPercentEncoding(hosted)) + "&hs=other&user=%40bob");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginView"), kSlowMs);
        QCOMPARE(h.text("loginServer"), "acme");
        QCOMPARE(h.text("loginUsername"), "bob");
        // With server and name filled in, the focus goes to the first field still empty, not to
        // the server as on a bare form.
        QTRY_VERIFY_WITH_TIMEOUT(h.find("loginPassword")->hasActiveFocus(), kSlowMs);
    }

    // A second account from the sign-in route in its adding mode, then a third through the
    // dialog; the dialog's failure has its own text.
    void addsFurtherAccounts()
    {
        Harness h;
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginView"), kSlowMs);
        h.fill("loginServer", server());
        h.fill("loginUsername", "alice");
        h.fill("loginPassword", test::FakeHomeserver::defaultPassword());
        h.click("loginSubmit");
        QTRY_COMPARE_WITH_TIMEOUT(h.router().name(), "home", kSlowMs);

        // With add=1 the sign-in view opens although alice is signed in.
        h.router().navigate("/login?add=1");
        QCOMPARE(h.router().name(), "login");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginBack"), kSlowMs);
        QCOMPARE(h.text("loginHeading"), "Add another account");
        QCOMPARE(h.text("loginSubtitle"), "Stay signed into both — switch any time.");
        QVERIFY(!h.shown("loginLogo"));
        h.fill("loginServer", server());
        h.fill("loginUsername", "bob");
        h.fill("loginPassword", test::FakeHomeserver::defaultPassword());
        h.click("loginSubmit");
        QTRY_COMPARE_WITH_TIMEOUT(h.router().name(), "home", kSlowMs);
        // The new account becomes the active one, while alice's session stays in the list.
        QCOMPARE(h.auth().activeUserId(), hs.userId("bob"));
        QCOMPARE(h.auth().list().sessions.size(), 2);
        // bob is active at this point, so this looks at the added session and not at the first.
        QVERIFY(h.auth().activeSession()->cryptoPrefix.has_value());

        hs.createUser("dave");
        // Uses the same keys as the sign-in route. The @ is dropped here too, but a server outside
        // the workspace domain is shown as given, final slash included.
        h.bootstrap->ui().openAddAccount({ { "hs", server() + "/" }, { "user", "@dave" } });
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("addAccountModal"), kSlowMs);
        QCOMPARE(h.text("addAccountServer"), server() + "/");
        QCOMPARE(h.text("addAccountUsername"), "dave");
        QTRY_VERIFY_WITH_TIMEOUT(h.find("addAccountPassword")->hasActiveFocus(), kSlowMs);
        QVERIFY(!h.find("addAccountSubmit")->isEnabled());
        h.fill("addAccountPassword", "wrong-password");
        h.click("addAccountSubmit");
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("addAccountError"), kSlowMs);
        QCOMPARE(h.text("addAccountError"), "That didn’t work — check the server, username and password.");
        QCOMPARE(h.text("addAccountSubmit"), "Add account");

        h.fill("addAccountPassword", test::FakeHomeserver::defaultPassword());
        // The click puts the focus back into the field, since a key goes to whichever item has it.
        // Return then submits without the button.
        h.click("addAccountPassword");
        QTest::keyClick(&h.window, Qt::Key_Return);
        // Success closes the dialog through the store, which is also what unloads it from the
        // scene.
        QTRY_VERIFY_WITH_TIMEOUT(!h.bootstrap->ui().addAccountOpen(), kSlowMs);
        QCOMPARE(h.auth().activeUserId(), hs.userId("dave"));
        QCOMPARE(h.auth().list().sessions.size(), 3);
    }

    // The account list: a row per account, the active one checked; a click switches, the
    // hover button asks before signing out.
    void accountListSwitchesAndSignsOut()
    {
        Harness h;
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginView"), kSlowMs);
        for (const char *user : { "alice", "bob" }) {
            // add=1 is used from the start, so it has to work with no account yet. bob comes
            // second and ends up active.
            h.router().navigate("/login?add=1");
            // The view was unmounted when the route went home, so the second pass has to wait for
            // a new one.
            QTRY_VERIFY_WITH_TIMEOUT(h.shown("loginView"), kSlowMs);
            h.fill("loginServer", server());
            h.fill("loginUsername", user);
            h.fill("loginPassword", test::FakeHomeserver::defaultPassword());
            h.click("loginSubmit");
            QTRY_COMPARE_WITH_TIMEOUT(h.router().name(), "home", kSlowMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(h.shown("accountRow_alice"), kSlowMs);
        QVERIFY(h.shown("accountRow_bob"));
        QVERIFY(h.shown("accountAdd"));
        auto checked = [&](const char *row) {
            // Each row has a mark of this name, hence the search from the row and not from the
            // root.
            QQuickItem *mark = Harness::find(h.find(row), "accountActive");
            return mark && mark->isVisible();
        };
        QVERIFY(checked("accountRow_bob"));
        QVERIFY(!checked("accountRow_alice"));

        h.click("accountRow_alice");
        QTRY_COMPARE_WITH_TIMEOUT(h.auth().activeUserId(), hs.userId("alice"), kSlowMs);
        QVERIFY(checked("accountRow_alice"));

        QQuickItem *bobRow = h.find("accountRow_bob");
        QQuickItem *signOut = Harness::find(bobRow, "accountSignOut");
        QVERIFY(signOut);
        QVERIFY(!signOut->isVisible());
        // Moves without pressing: a click on the row would switch to bob instead of showing the
        // button.
        QTest::mouseMove(&h.window, bobRow->mapToScene(QPointF(20, bobRow->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(signOut->isVisible(), kSlowMs);
        // Not done with click(), which searches from the root and could find the button of another
        // row.
        const QPointF at = signOut->mapToScene(QPointF(signOut->width() / 2, signOut->height() / 2));
        QTest::mouseClick(&h.window, Qt::LeftButton, {}, at.toPoint());
        // Read straight after the click, so the question has to be in the store by then. This
        // scene does not draw it; the test answers through the store.
        const QVariantMap question = h.bootstrap->ui().dialog().toMap();
        QCOMPARE(question.value("message").toString(),
            "Sign out bob? This device will be removed and its keys wiped from this browser.");
        QCOMPARE(question.value("confirmLabel").toString(), "Sign out");
        QVERIFY(question.value("danger").toBool());
        // Confirms the question; only after this may bob's session leave the list.
        h.bootstrap->ui().resolveDialog(true);
        QTRY_COMPARE_WITH_TIMEOUT(h.auth().list().sessions.size(), 1, kSlowMs);
        // Signing out an inactive account leaves the active one alone.
        QCOMPARE(h.auth().activeUserId(), hs.userId("alice"));
        // The row has to be gone, not just hidden, and it may be deleted a little after the list
        // changes.
        QTRY_VERIFY_WITH_TIMEOUT(!h.find("accountRow_bob"), kSlowMs);
    }
};

// Pulls in the statically linked QML module. Without this reference the linker may leave it out,
// and "import Quillo.App" in the scene would fail.
Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)

QTEST_MAIN(TestLoginView)
#include "tst_login_view.moc"
