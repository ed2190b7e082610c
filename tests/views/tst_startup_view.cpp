// A start that does not get ready, against the fake homeserver: the set-up overlay covers the
// home, after 15 s the connection trouble screen names the server, and both go once the sync
// comes through, or "Sign in again" leads to the sign-in view; later, a connection gone for 10 s
// shows the reconnecting banner.
#include "HomeHarness.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_SecurityPlugin)

using namespace quillo;
using test::FakeHomeserver;
using test::kSlowMs;

namespace {
// The 15 s and 10 s timers and the sync's back-off (up to 30 s) on a busy machine.
constexpr int kTimersMs = 75000;
} // namespace

class TestStartupView : public QObject {
    Q_OBJECT
private slots:
    void troubleScreenUntilTheSyncComes();
    void bannerWhileTheServerIsGone();
    void signInAgainFromTheTroubleScreen();
};

void TestStartupView::troubleScreenUntilTheSyncComes()
{
    FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    hs.createUser("alice");
    QVERIFY(hs.injectFault("/sync", FakeHomeserver::Fault::ServerError, 1000));

    test::HomeHarness a;
    QVERIFY(a.active);
    QVERIFY(a.signIn(hs, "alice"));
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("setupOverlay"), kSlowMs);
    QCOMPARE(a.text("setupOverlayHeadline"), QString("Getting your workspace ready…"));
    QCOMPARE(a.text("setupOverlayText"), QString("Loading your conversations."));
    QVERIFY(!a.shown("connectionTrouble"));
    QTRY_COMPARE_WITH_TIMEOUT(a.find("setupOverlay")->opacity(), 1.0, kSlowMs); // faded in
    QVERIFY(a.savePicture("setup-overlay"));

    QTRY_VERIFY_WITH_TIMEOUT(a.shown("connectionTrouble"), kTimersMs);
    QCOMPARE(a.text("connectionTroubleHeading"), QString("Having trouble reaching your server"));
    QCOMPARE(a.text("connectionTroubleText"),
        "We can’t connect to " + hs.baseUrl().toString()
            + ". You might be offline, or the server may have moved. <b>Your messages are safe.</b> We’ll "
              "keep "
              "trying in the background.");
    QVERIFY(a.find("connectionRetry")->isEnabled());
    QVERIFY(!a.shown("reconnectingBanner"));
    QVERIFY(a.savePicture("connection-trouble"));

    // "Clear data & start fresh…" asks first; saying no changes nothing.
    a.click("connectionClearData");
    QTRY_VERIFY_WITH_TIMEOUT(a.ui().dialog().isValid(), kSlowMs);
    const QVariantMap question = a.ui().dialog().toMap();
    QCOMPARE(question.value("title").toString(), QString("Clear data & start fresh"));
    QCOMPARE(question.value("confirmLabel").toString(), QString("Clear & sign out"));
    QVERIFY(question.value("danger").toBool());
    QVERIFY(question.value("message").toString().startsWith("This clears ALL local data on this device"));
    a.ui().resolveDialog(false);
    QTRY_VERIFY_WITH_TIMEOUT(!a.ui().dialog().isValid(), kSlowMs);
    QVERIFY(a.auth().isAuthenticated());
    QVERIFY(a.shown("connectionTrouble"));

    // The server answers again: the home shows.
    QVERIFY(hs.clearFaults());
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("connectionTrouble"), kTimersMs);
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("setupOverlay"), kSlowMs);
    QVERIFY(a.shown("topBar"));
}

void TestStartupView::bannerWhileTheServerIsGone()
{
    FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    hs.createUser("alice");

    test::HomeHarness a;
    QVERIFY(a.active);
    QVERIFY(a.signIn(hs, "alice"));
    QTRY_VERIFY_WITH_TIMEOUT(a.chat().hasBeenReady(), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("setupOverlay"), kSlowMs);

    QVERIFY(hs.injectFault("/sync", FakeHomeserver::Fault::ServerError, 1000));
    QTRY_VERIFY_WITH_TIMEOUT(
        a.chat().syncState() == "RECONNECTING" || a.chat().syncState() == "ERROR", kTimersMs);
    // A drop shows nothing at first.
    QVERIFY(!a.shown("reconnectingBanner"));
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("reconnectingBanner"), kTimersMs);
    QCOMPARE(a.text("reconnectingBannerText"), "Can’t reach " + hs.baseUrl().toString() + " — reconnecting…");
    QVERIFY(!a.shown("connectionTrouble"));
    QVERIFY(a.savePicture("reconnecting-banner"));

    QVERIFY(hs.clearFaults());
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("reconnectingBanner"), kTimersMs);
    QCOMPARE(a.chat().syncState(), QString("SYNCING"));
}

void TestStartupView::signInAgainFromTheTroubleScreen()
{
    FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    hs.createUser("alice");
    QVERIFY(hs.injectFault("/sync", FakeHomeserver::Fault::ServerError, 1000));

    test::HomeHarness a;
    QVERIFY(a.active);
    QVERIFY(a.signIn(hs, "alice"));
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("connectionSignInAgain"), kTimersMs);
    a.click("connectionSignInAgain");
    // The session goes and the sign-in view shows.
    QTRY_VERIFY_WITH_TIMEOUT(!a.auth().isAuthenticated(), kSlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(a.router().name(), QString("login"), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("loginLogo"), kSlowMs);
    QVERIFY(!a.shown("connectionTrouble"));
}

QTEST_MAIN(TestStartupView)
#include "tst_startup_view.moc"
