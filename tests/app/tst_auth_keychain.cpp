// The platform credential store for real: Secret Service over the session bus, as
// scripts/test provides it (a private bus with an unlocked keyring).
#include "app/auth/AuthStore.h"
#include "core/CredentialStore.h"
#include "core/LocalStorage.h"
#include "support/TempStorage.h"
#include "tst_auth_support.h"
#include "support/Waits.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QUuid>

using quillo::test::kSlowMs;
using namespace quillo;

namespace {

core::CredentialResult call(const std::function<void(QObject *, core::CredentialStore::Done)> &op)
{
    std::optional<core::CredentialResult> out;
    QObject context;
    op(&context, [&](const core::CredentialResult &r) { out = r; });
    // D-Bus round trips, and the keyring may take a moment on first use.
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 20000))
        return { core::CredentialResult::Failed, {}, QStringLiteral("no answer") };
    return *out;
}

} // namespace

class TestAuthKeychain : public QObject {
    Q_OBJECT

    // A service of its own per run, so that no entry of a real installation is touched.
    const QString service
        = QStringLiteral("com.quillo.chat.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus with an unlocked keyring: run through scripts/test");
    }

    void roundTrip()
    {
        core::KeychainCredentialStore store(service);
        const QString key = QStringLiteral("@alice:localhost");
        const QByteArray secret("{\"accessToken\":\"t\\u00e9st\"}\0binary\xff", 35);

        auto r = call([&](QObject *c, auto done) { store.write(key, secret, c, done); });
        QVERIFY2(r.status == core::CredentialResult::Ok, qPrintable(r.errorString));
        r = call([&](QObject *c, auto done) { store.read(key, c, done); });
        QCOMPARE(r.status, core::CredentialResult::Ok);
        QCOMPARE(r.data, secret);

        r = call([&](QObject *c, auto done) { store.write(key, "second", c, done); });
        QCOMPARE(r.status, core::CredentialResult::Ok);
        r = call([&](QObject *c, auto done) { store.read(key, c, done); });
        QCOMPARE(r.data, QByteArray("second"));

        r = call([&](QObject *c, auto done) { store.remove(key, c, done); });
        QCOMPARE(r.status, core::CredentialResult::Ok);
        r = call([&](QObject *c, auto done) { store.read(key, c, done); });
        QCOMPARE(r.status, core::CredentialResult::NotFound);
        // Removing what is gone is not an error.
        r = call([&](QObject *c, auto done) { store.remove(key, c, done); });
        QCOMPARE(r.status, core::CredentialResult::Ok);
    }

    // Sign in, "restart", and the tokens come back from the keyring, never from the file.
    void sessionSurvivesRestart()
    {
        test::TempHome home;
        const QString file = home.file(QStringLiteral("local-storage.json"));
        core::KeychainCredentialStore store(service);
        test::ScriptedRequests requests;
        requests.answers
            = { test::okReply("@bob:localhost", "BOBDEV", "bob-access-token", "bob-refresh-token") };
        {
            core::LocalStorage storage(file);
            app::AuthStore auth(storage, store, requests, QStringLiteral("quillo.test"));
            auth.restore();
            bool done = false;
            QObject context;
            auth.login("localhost", "bob", "pw", app::AuthStore::Done(&context, [&](auto e) { done = !e; }));
            QTRY_VERIFY_WITH_TIMEOUT(done, kSlowMs);
            // Let the write reach the keyring before this store goes away.
            auto r = call([&](QObject *c, auto d) { store.read("@bob:localhost", c, d); });
            QCOMPARE(r.status, core::CredentialResult::Ok);
        }
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        QVERIFY(bytes.contains("@bob:localhost"));
        QVERIFY(!bytes.contains("bob-access-token"));
        QVERIFY(!bytes.contains("bob-refresh-token"));

        core::LocalStorage storage(file);
        app::AuthStore auth(storage, store, requests, QStringLiteral("quillo.test"));
        auth.restore();
        QVERIFY(auth.isAuthenticated());
        QTRY_VERIFY_WITH_TIMEOUT(auth.ready(), 20000);
        QCOMPARE(auth.activeSession()->accessToken, "bob-access-token");
        QCOMPARE(auth.activeSession()->refreshToken, "bob-refresh-token");

        auth.logout();
        QTRY_COMPARE_WITH_TIMEOUT(
            call([&](QObject *c, auto d) { store.read("@bob:localhost", c, d); }).status,
            core::CredentialResult::NotFound, 20000);
    }
};

QTEST_GUILESS_MAIN(TestAuthKeychain)
#include "tst_auth_keychain.moc"
