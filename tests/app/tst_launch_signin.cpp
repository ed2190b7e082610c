// Signing in at start (the demo workspace, scripted runs) against the seeded fake homeserver:
// where the router ends up, and what a failure says.
#include "app/auth/AuthRequests.h"
#include "app/auth/AuthStore.h"
#include "app/auth/LaunchSignIn.h"
#include "app/router/Router.h"
#include "core/CredentialStore.h"
#include "core/LocalStorage.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillo;
using namespace quillo::app;

namespace {
// Shared by the server's demo account and the sign-ins, which have to agree on it.
const QString kPassword = QStringLiteral("launch-test-password");
}

// One fake server serves the whole class, while storage, credentials and router are built anew for
// each row, so no session carries over.
class TestLaunchSignIn : public QObject {
    Q_OBJECT

    test::FakeHomeserver m_hs;

private slots:
    void initTestCase()
    {
        // Has to be in the environment before the server is started with --demo.
        qputenv("FAKEHS_DEMO_PASSWORD", kPassword.toUtf8());
        QVERIFY2(m_hs.start(test::kSlowMs, { QStringLiteral("--demo") }), qPrintable(m_hs.errorString()));
    }

    void signsInAndOpensTheRoute_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("landing");
        QTest::newRow("home") << kPassword << QStringLiteral("/") << true << QStringLiteral("home");
        QTest::newRow("settings") << kPassword << QStringLiteral("/settings") << true
                                  << QStringLiteral("settings");
        QTest::newRow("wrong password")
            << QStringLiteral("not-it") << QStringLiteral("/") << false << QStringLiteral("login");
    }

    void signsInAndOpensTheRoute()
    {
        QFETCH(QString, password);
        QFETCH(QString, route);
        QFETCH(bool, ok);
        QFETCH(QString, landing);
        core::LocalStorage storage { QString() };
        core::MemoryCredentialStore credentials;
        MatrixAuthRequests requests;
        AuthStore auth(storage, credentials, requests, QStringLiteral("quillo.test"));
        // Restored before the router exists, so the router starts from a store that has settled on
        // having no session.
        auth.restore();
        Router router(&auth);
        // Whatever route a row asks for, it starts at login; a later landing on home or settings
        // is therefore the work of LaunchSignIn.
        router.navigate(route);
        QCOMPARE(router.name(), QStringLiteral("login")); // nobody signed in yet

        LaunchSignIn launch(auth, router);
        // In place before start(), so that a result reported at once is counted too.
        QSignalSpy finished(&launch, &LaunchSignIn::finished);
        const QString server = m_hs.baseUrl().toString();
        launch.start(server, QStringLiteral("demo"), password, route);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, test::kSlowMs);
        // finished carries the success flag first and the error text second.
        QCOMPARE(finished.at(0).at(0).toBool(), ok);
        QCOMPARE(router.name(), landing);
        QCOMPARE(auth.isAuthenticated(), ok);
        if (ok) {
            QCOMPARE(auth.activeUserId(), m_hs.userId(QStringLiteral("demo")));
            QCOMPARE(router.address(), route);
            // The tokens went to the credential store given, not to the storage file.
            QTRY_COMPARE_WITH_TIMEOUT(credentials.keys(), QStringList { auth.activeUserId() }, test::kSlowMs);
            // Synapse-style access tokens begin with syt_, so the session list must not contain
            // that marker.
            QVERIFY(!storage.getItem(QStringLiteral("quillo.sessions")).contains(QStringLiteral("syt_")));
            // Kept for the automatic key-backup set-up of a first sign-in.
            QCOMPARE(auth.consumeSetupPassword(), password);
        } else {
            const QString error = finished.at(0).at(1).toString();
            // The server's error code has to reach the message, so that a scripted run can tell a
            // refused password from other failures.
            QVERIFY2(error.contains(QStringLiteral("M_FORBIDDEN")), qPrintable(error));
            QVERIFY(!error.contains(password));
            // The sign-in view opens with the server and the user filled in.
            QCOMPARE(router.queryValue(QStringLiteral("homeserver")), server);
            QCOMPARE(router.queryValue(QStringLiteral("user")), QStringLiteral("demo"));
        }
    }

    void throwawaySessionSkipsTheBackupSetUp()
    {
        core::LocalStorage storage { QString() };
        core::MemoryCredentialStore credentials;
        MatrixAuthRequests requests;
        AuthStore auth(storage, credentials, requests, QStringLiteral("quillo.test"));
        auth.restore();
        Router router(&auth);
        LaunchSignIn launch(auth, router);
        // Set before start(). The sign-in itself still succeeds, but the password is not kept, so
        // consumeSetupPassword() below comes back empty where the first test gets the password.
        launch.setSetUpBackup(false);
        QSignalSpy finished(&launch, &LaunchSignIn::finished);
        // No route is passed here, and the test does not look at where the router lands.
        launch.start(m_hs.baseUrl().toString(), QStringLiteral("demo"), kPassword);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, test::kSlowMs);
        QVERIFY(finished.at(0).at(0).toBool());
        QVERIFY(auth.consumeSetupPassword().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLaunchSignIn)
#include "tst_launch_signin.moc"
