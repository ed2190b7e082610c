// The C++ launcher against the real server process: start-up, control calls, faults.
#include "support/FakeHomeserver.h"

#include <QTest>

using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;

// Each slot launches its own server, so accounts, faults and transaction counts from one cannot
// affect another.
class TestFakeHomeserver : public QObject
{
    Q_OBJECT

private slots:
    void startsAndCreatesUsers()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QCOMPARE(hs.baseUrl().host(), QStringLiteral("127.0.0.1"));
        QVERIFY(hs.baseUrl().port() > 0);

        const FakeAccount alice = hs.createUser(QStringLiteral("alice"));
        QCOMPARE(alice.userId, QStringLiteral("@alice:localhost"));
        QVERIFY(!alice.accessToken.isEmpty());
        // No refresh token was asked for. faultsAndExpiry() passes true as the third argument of
        // createUser() and does get one.
        QVERIFY(alice.refreshToken.isEmpty());

        const auto who = hs.request("GET", QStringLiteral("/_matrix/client/v3/account/whoami"), alice.accessToken);
        QCOMPARE(who.status, 200);
        QCOMPARE(who.body.value(QStringLiteral("device_id")).toString(), alice.deviceId);

        // A second login keeps the user but must make a new device.
        const FakeAccount again = hs.login(QStringLiteral("alice"));
        QCOMPARE(again.userId, alice.userId);
        QVERIFY(again.deviceId != alice.deviceId);
        // A refused login comes back as an account with empty fields, and errorString() holds the
        // reason.
        QVERIFY(hs.login(QStringLiteral("alice"), QStringLiteral("wrong-password")).accessToken.isEmpty());
        QVERIFY(hs.errorString().contains(QStringLiteral("M_FORBIDDEN")));

        // Two users meet in a room and the message is stored once.
        const FakeAccount bob = hs.createUser(QStringLiteral("bob"));
        const QString room = hs.createRoom(alice, {{QStringLiteral("preset"), QStringLiteral("public_chat")}});
        QVERIFY(room.startsWith(QLatin1Char('!')));
        QVERIFY(hs.join(bob, room));
        QVERIFY(hs.sendMessage(bob, room, QStringLiteral("hi")).startsWith(QLatin1Char('$')));
        // The test gives no transaction id, so "fixture-1" is the one sendMessage() chose for the
        // first message of this server object.
        QCOMPARE(hs.txnCount(QStringLiteral("fixture-1"), room), 1);

        // A second user of the same name is refused, and says why.
        QVERIFY(hs.createUser(QStringLiteral("alice")).userId.isEmpty());
        QVERIFY(hs.errorString().contains(QStringLiteral("M_USER_IN_USE")));
    }

    void faultsAndExpiry()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount bob = hs.createUser(QStringLiteral("bob"), FakeHomeserver::defaultPassword(), true);
        QVERIFY(!bob.refreshToken.isEmpty());
        const QString whoami = QStringLiteral("/_matrix/client/v3/account/whoami");

        // The fault applies to one request and asks for a wait of 2500 ms: the first whoami gets
        // 429 with that number, the second 200.
        QVERIFY(hs.injectFault(QStringLiteral("/account/whoami$"), FakeHomeserver::Fault::RateLimit, 1, 2500));
        auto r = hs.request("GET", whoami, bob.accessToken);
        QCOMPARE(r.status, 429);
        QCOMPARE(r.errcode(), QStringLiteral("M_LIMIT_EXCEEDED"));
        QCOMPARE(r.body.value(QStringLiteral("retry_after_ms")).toInt(), 2500);
        QCOMPARE(hs.request("GET", whoami, bob.accessToken).status, 200);

        // Status 0 stands for a connection that ended without an HTTP answer. Without a count the
        // fault also applies once, as the whoami after the expiry below gets a real 401.
        QVERIFY(hs.injectFault(QStringLiteral("/account/whoami$"), FakeHomeserver::Fault::Drop));
        QCOMPARE(hs.request("GET", whoami, bob.accessToken).status, 0);

        // Handled, answer lost: the message is stored although the sender saw no reply.
        const QString room = hs.createRoom(bob);
        // Unlike Drop, this fault lets the server handle the request first. The sender gets no
        // event id, yet the transaction count is 1.
        QVERIFY(hs.injectFault(QStringLiteral("/send/"), FakeHomeserver::Fault::DropAfter));
        QVERIFY(hs.sendMessage(bob, room, QStringLiteral("lost reply")).isEmpty());
        QCOMPARE(hs.txnCount(QStringLiteral("fixture-1"), room), 1);

        // Expiry ends the access token but not the session: soft_logout is true and the refresh
        // token still works.
        QVERIFY(hs.expireTokens(bob.userId));
        r = hs.request("GET", whoami, bob.accessToken);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.errcode(), QStringLiteral("M_UNKNOWN_TOKEN"));
        QCOMPARE(r.body.value(QStringLiteral("soft_logout")).toBool(), true);

        // The access token is left empty because the old one has expired; the refresh token in the
        // body is enough to get a new one.
        r = hs.request("POST", QStringLiteral("/_matrix/client/v3/refresh"), {},
                       {{QStringLiteral("refresh_token"), bob.refreshToken}});
        QCOMPARE(r.status, 200);
        QCOMPARE(hs.request("GET", whoami, r.body.value(QStringLiteral("access_token")).toString()).status, 200);
    }

    void stopsTheProcess()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        hs.stop();
        QVERIFY(!hs.isRunning());
        // With the process gone, a control call gives status 0, the same as a dropped request, and
        // does not hang.
        QCOMPARE(hs.control("GET", QStringLiteral("/health")).status, 0);
    }
};

QTEST_GUILESS_MAIN(TestFakeHomeserver)
#include "tst_fakehomeserver.moc"
