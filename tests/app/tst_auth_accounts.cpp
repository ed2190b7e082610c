// Switching between and signing out of accounts against the fake homeserver: the remote
// sign-out, its time limit, the hooks of the signed-in layer, and the last account.
#include "app/auth/AccountActions.h"
#include "app/auth/AuthRequests.h"
#include "app/auth/AuthStore.h"
#include "core/CredentialStore.h"
#include "core/LocalStorage.h"
#include "support/FakeHomeserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace quillo;
using namespace quillo::app;

namespace {

struct Harness {
    core::LocalStorage storage { QString() };
    core::MemoryCredentialStore credentials;
    MatrixAuthRequests requests { 5000 };
    AuthStore auth { storage, credentials, requests, QStringLiteral("quillo.test") };
    AccountActions accounts { auth };
    QStringList calls; // what the signed-in layer was asked, in order

    Harness()
    {
        auth.restore();
        accounts.setLogoutTimeoutMs(15000);
        accounts.setHooks({
            [this] { calls << "reset"; },
            {},
            [this](
                const Session &s) { calls << "wipe " + s.userId + " " + s.cryptoPrefix.value_or("default"); },
            [this](const QString &userId) { calls << "badge " + userId; },
        });
    }

    bool signIn(const QString &server, const QString &user)
    {
        bool ok = false, done = false;
        QObject context;
        auth.login(server, user, test::FakeHomeserver::defaultPassword(),
            AuthStore::Done(&context, [&](std::optional<matrix::MatrixError> e) {
                ok = !e;
                done = true;
            }));
        return QTest::qWaitFor([&] { return done; }, 10000) && ok;
    }
};

} // namespace

class TestAuthAccounts : public QObject {
    Q_OBJECT

    test::FakeHomeserver hs;

private slots:
    void initTestCase() { QVERIFY2(hs.start(), qPrintable(hs.errorString())); }
    void init()
    {
        QVERIFY(hs.reset());
        hs.createUser("alice");
        hs.createUser("bob");
    }

    void switchesOnlyToAnotherKnownAccount()
    {
        Harness h;
        QVERIFY(h.signIn(hs.baseUrl().toString(), "alice"));
        QVERIFY(h.signIn(hs.baseUrl().toString(), "bob"));
        h.accounts.switchTo(hs.userId("bob"));
        h.accounts.switchTo("@nobody:localhost");
        QVERIFY(h.calls.isEmpty());
        h.accounts.switchTo(hs.userId("alice"));
        QCOMPARE(h.auth.activeUserId(), hs.userId("alice"));
        QCOMPARE(h.calls, QStringList({ "reset", "badge " + hs.userId("alice") }));
    }

    // Another account: its device is signed out on its server, its stores wiped, the session
    // gone, and the active account untouched.
    void signsOutAnotherAccount()
    {
        Harness h;
        QVERIFY(h.signIn(hs.baseUrl().toString(), "alice"));
        QVERIFY(h.signIn(hs.baseUrl().toString(), "bob"));
        const Session alice = *h.auth.sessionFor(hs.userId("alice"));
        QCOMPARE(hs.request("GET", "/_matrix/client/v3/account/whoami", alice.accessToken).status, 200);

        QSignalSpy signedOut(&h.accounts, &AccountActions::signedOut);
        QSignalSpy last(&h.accounts, &AccountActions::noSessionLeft);
        h.accounts.signOut(alice.userId);
        QTRY_COMPARE(signedOut.size(), 1);
        QCOMPARE(hs.request("GET", "/_matrix/client/v3/account/whoami", alice.accessToken).status, 401);
        QCOMPARE(h.auth.activeUserId(), hs.userId("bob"));
        QCOMPARE(h.auth.list().sessions.size(), 1);
        // The first account uses the default crypto store.
        QCOMPARE(h.calls, QStringList({ "wipe " + alice.userId + " default", "badge " + alice.userId }));
        QTRY_VERIFY(!h.credentials.contains(alice.userId));
        QCOMPARE(last.size(), 0);
    }

    // The active account on a server that does not answer: given up after the time limit,
    // removed all the same; with it the last session goes.
    void signsOutTheLastAccountEvenIfTheServerHangs()
    {
        Harness h;
        QVERIFY(h.signIn(hs.baseUrl().toString(), "bob"));
        QVERIFY(hs.injectFault("/logout", test::FakeHomeserver::Fault::Hang, 1, 8000, "POST"));
        h.accounts.setLogoutTimeoutMs(1000);
        QSignalSpy last(&h.accounts, &AccountActions::noSessionLeft);
        QElapsedTimer clock;
        clock.start();
        h.accounts.signOut(hs.userId("bob"));
        QVERIFY(h.auth.isAuthenticated());
        QTRY_COMPARE(last.size(), 1);
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!h.auth.isAuthenticated());
        QCOMPARE(h.calls.first(), "reset");
        QCOMPARE(h.calls.size(), 3);
        // The late answer changes nothing.
        QTest::qWait(200);
        QCOMPARE(last.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAuthAccounts)
#include "tst_auth_accounts.moc"
