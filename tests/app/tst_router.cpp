/*
 * Checks how an address and a sign-in state together decide which view is shown. A table runs the
 * static guard by itself: a parsed address and a flag go in, the corrected address comes out. The
 * other tests drive a live Router through navigate and go, with a fake sign-in state whose signal
 * makes the router judge its current route again.
 */
#include "app/router/Router.h"
#include "app/router/SignInState.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillo;

namespace {
class FakeSignIn : public app::SignInState {
public:
    bool isSignedIn() const override { return signedIn; }
    // Emits even when the value stays the same; signingOutReturnsToLogin needs that to make the
    // router look at its route again.
    void set(bool on)
    {
        signedIn = on;
        emit signedInChanged();
    }
    // Public so that a test can set the starting state without a signal, before a router listens.
    bool signedIn = false;
};
} // namespace

class TestRouter : public QObject {
    Q_OBJECT

private slots:
    void guard_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        // Signed out, a known route becomes /login but keeps its query and fragment, so tab=look
        // survives the redirect.
        QTest::newRow("signed out, settings") << false << "/settings?tab=look"
                                              << "/login?tab=look";
        QTest::newRow("signed out, home keeps query") << false << "/?hs=acme&user=bob#x"
                                                      << "/login?hs=acme&user=bob#x";
        QTest::newRow("signed out, login") << false << "/login?hs=acme"
                                           << "/login?hs=acme";
        QTest::newRow("signed out, unknown path") << false << "/nowhere"
                                                  << "/login";
        // Signed in, /login leads home and the prefill is dropped. With add=1, as in the next row,
        // the address passes unchanged.
        QTest::newRow("signed in, login with prefill") << true << "/login?hs=acme&user=bob"
                                                       << "/";
        QTest::newRow("signed in, add account keeps prefill") << true << "/login?add=1&hs=acme&user=bob"
                                                              << "/login?add=1&hs=acme&user=bob";
        // The prefill keys server, homeserver and username are stripped outside the sign-in view,
        // while tab and the fragment stay.
        QTest::newRow("signed in, prefill keys dropped elsewhere")
            << true << "/settings?server=a&homeserver=b&username=c&tab=look#top"
            << "/settings?tab=look#top";
        QTest::newRow("signed in, unknown path") << true << "/rooms/!abc"
                                                 << "/";
        QTest::newRow("signed in, settings") << true << "/settings"
                                             << "/settings";
    }
    void guard()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, address);
        QTEST(app::Router::guard(app::RouteTarget::parse(address), signedIn).address(), "expected");
    }

    void routeNamesAndQuery()
    {
        FakeSignIn signIn;
        app::Router router(&signIn);
        // The guard already applies to a new router: with nobody signed in it starts on login,
        // before any navigate.
        QCOMPARE(router.name(), QStringLiteral("login"));
        router.navigate("/login?hs=first&hs=second&user=%40bob%3Aacme.chat");
        // A repeated key counts its first value; values arrive decoded.
        QCOMPARE(router.queryValue("hs"), QStringLiteral("first"));
        QCOMPARE(router.query().value("user"), QVariant("@bob:acme.chat"));
        QVERIFY(router.queryValue("add").isNull());
    }

    void signingOutReturnsToLogin()
    {
        FakeSignIn signIn;
        signIn.signedIn = true;
        app::Router router(&signIn);
        router.go("settings");
        QCOMPARE(router.name(), QStringLiteral("settings"));
        // Created after go(), so the count below covers the sign-out alone.
        QSignalSpy spy(&router, &app::Router::changed);
        signIn.set(false);
        QCOMPARE(router.name(), QStringLiteral("login"));
        QCOMPARE(spy.count(), 1);

        // Signing in on the sign-in view moves on home; the add-account sign-in stays.
        signIn.set(true);
        QCOMPARE(router.name(), QStringLiteral("home"));
        router.go("login", { { "add", "1" } });
        QCOMPARE(router.address(), QStringLiteral("/login?add=1"));
        // The flag is already true, so this only repeats the signal; the router must stay because
        // its address carries add=1.
        signIn.set(true);
        QCOMPARE(router.name(), QStringLiteral("login"));
    }

    void nobodySignedInWithoutAProvider()
    {
        app::Router router;
        router.navigate("/settings");
        QCOMPARE(router.name(), QStringLiteral("login"));
        // A provider that goes away counts as signed out.
        auto signIn = std::make_unique<FakeSignIn>();
        signIn->signedIn = true;
        router.setSignInState(signIn.get());
        router.go("settings");
        QCOMPARE(router.name(), QStringLiteral("settings"));
        // Destroys the provider while the router is still set to it. No signedInChanged is emitted
        // here, so the router has to notice the loss itself and leave settings.
        signIn.reset();
        QVERIFY(!router.isSignedIn());
        QCOMPARE(router.name(), QStringLiteral("login"));
    }
};

QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
