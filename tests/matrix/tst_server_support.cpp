// The engine speaks what the homeserver advertises: against the fake homeserver told to answer
// /versions as an older or a newer server, the sync filter carries only fields the server knows,
// and a filter the server refuses stops the sync with the server's message instead of retrying.
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::matrix;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::kSlowMs;

namespace {

QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

QJsonObject versions(const QStringList &list, const QJsonObject &features = {})
{
    return QJsonObject { { "versions", QJsonArray::fromStringList(list) },
        { "unstable_features", features } };
}

struct Scene {
    FakeHomeserver hs;
    FakeAccount alice, bob;
    QString roomId, root;
    QTemporaryDir dir;

    bool setUp(const QJsonObject &advertised)
    {
        if (!hs.start())
            return false;
        alice = hs.createUser("alice");
        bob = hs.createUser("bob");
        roomId = hs.createRoom(alice, { { "name", "Lab" }, { "preset", "public_chat" } });
        if (roomId.isEmpty() || !hs.join(bob, roomId))
            return false;
        // A thread with a reply from Bob: unread per thread for Alice where the server counts so.
        root = hs.sendMessage(alice, roomId, "root");
        const QJsonObject reply { { "msgtype", "m.text" }, { "body", "in thread" },
            { "m.relates_to", QJsonObject { { "rel_type", "m.thread" }, { "event_id", root } } } };
        if (hs.request("PUT", "/_matrix/client/v3/rooms/" + enc(roomId) + "/send/m.room.message/r1",
                  bob.accessToken, reply)
                .status
            != 200)
            return false;
        return advertised.isEmpty()
            || hs.control("POST", "/config", { { "versions", advertised } }).status == 200;
    }

    std::unique_ptr<Client> client()
    {
        ClientConfig cfg;
        cfg.homeserver = hs.baseUrl();
        cfg.userId = alice.userId;
        cfg.deviceId = alice.deviceId;
        cfg.accessToken = alice.accessToken;
        auto c = std::make_unique<Client>(cfg, SyncStore::openInMemory());
        c->syncLoop().setBackoff(50, 200);
        c->syncLoop().setPollTimeoutMs(1000);
        return c;
    }
};

} // namespace

class TestServerSupport : public QObject {
    Q_OBJECT
private slots:
    // Something that cannot know the server (the badge poller) asks at v3/refresh first; a
    // server from before v1.3 has only MSC2918's path and says so with 404, or with 400 as older
    // releases of the reference server do. Either way the same token goes to the other path.
    void refreshFallsBackOnAnOlderServer_data()
    {
        QTest::addColumn<int>("unrecognizedStatus");
        QTest::newRow("404 M_UNRECOGNIZED") << 404;
        QTest::newRow("400 M_UNRECOGNIZED") << 400;
    }
    void refreshFallsBackOnAnOlderServer()
    {
        QFETCH(int, unrecognizedStatus);
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount alice = hs.createUser("alice", FakeHomeserver::defaultPassword(), true);
        QVERIFY(!alice.refreshToken.isEmpty());
        QCOMPARE(hs.control("POST", "/config",
                       { { "versions", versions({ "v1.1", "v1.2" }) },
                           { "unrecognized_status", unrecognizedStatus } })
                     .status,
            200);
        QVERIFY(hs.expireTokens(alice.userId));

        HttpClient http(hs.baseUrl());
        std::optional<Result<QJsonObject>> answer;
        api::refresh(http, alice.refreshToken, QStringLiteral("/_matrix/client/v3/refresh"),
            api::JsonDone(this, [&](Result<QJsonObject> r) { answer = std::move(r); }));
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kSlowMs);
        QVERIFY2(!answer->error, qPrintable(answer->error ? answer->error->message() : QString()));
        const QString access = answer->value.value("access_token").toString();
        QVERIFY(!access.isEmpty() && access != alice.accessToken);
        QCOMPARE(hs.request("GET", "/_matrix/client/v3/account/whoami", access).status, 200);

        QStringList refreshes;
        for (const QJsonValue &r : hs.control("GET", "/requests").body.value("requests").toArray())
            if (r.toObject().value("path").toString().endsWith("/refresh"))
                refreshes << r.toObject().value("path").toString();
        QCOMPARE(refreshes, QStringList({ "/_matrix/client/v3/refresh", "/_matrix/client/v1/refresh" }));
    }

    void filterFollowsTheAdvertisedVersions_data()
    {
        QTest::addColumn<QJsonObject>("advertised");
        QTest::addColumn<bool>("threadCounts");
        QTest::newRow("today's server") << QJsonObject() << true;
        QTest::newRow("v1.2 server") << versions({ "r0.6.1", "v1.1", "v1.2" }) << false;
        QTest::newRow("v1.3 with the unstable thread counts")
            << versions({ "v1.3" }, { { "org.matrix.msc3773", true } }) << true;
        QTest::newRow("v1.4") << versions({ "v1.1", "v1.4" }) << true;
    }
    void filterFollowsTheAdvertisedVersions()
    {
        QFETCH(QJsonObject, advertised);
        QFETCH(bool, threadCounts);
        Scene s;
        QVERIFY2(s.setUp(advertised), qPrintable(s.hs.errorString()));
        auto c = s.client();
        QStringList states;
        connect(c.get(), &Client::syncStateChanged, this, [&](const QString &st) { states << st; });
        c->startSync();
        // The fake refuses filter fields newer than what it advertises, as older servers do.
        QTRY_VERIFY2_WITH_TIMEOUT(states.contains("PREPARED"), qPrintable(states.join(',')), kSlowMs);
        QVERIFY(c->serverSupport().known);
        QCOMPARE(c->serverSupport().threadNotifications(), threadCounts);
        const Room *room = c->room(s.roomId);
        QVERIFY(room);
        QCOMPARE(room->threadUnread().contains(s.root), threadCounts);
        QVERIFY(!states.contains("ERROR"));
    }

    // /versions unreadable at start: the sync goes ahead with the oldest forms and asks again
    // once the server answers.
    void versionsUnreadableAtStart()
    {
        Scene s;
        QVERIFY2(s.setUp({}), qPrintable(s.hs.errorString()));
        QVERIFY(
            s.hs.injectFault("/_matrix/client/versions", FakeHomeserver::Fault::ServerError, 1, 0, "GET"));
        auto c = s.client();
        c->startSync();
        QTRY_VERIFY_WITH_TIMEOUT(c->serverSupport().known, kSlowMs);
        QVERIFY(c->serverSupport().threadNotifications());
        QTRY_VERIFY_WITH_TIMEOUT(c->room(s.roomId), kSlowMs);
    }

    // A server that stops accepting the filter (here: downgraded while the client runs) stops
    // the sync with its message; started again, the client reads /versions anew and syncs.
    void refusedFilterStopsTheSyncUntilStartedAgain()
    {
        Scene s;
        QVERIFY2(s.setUp({}), qPrintable(s.hs.errorString()));
        auto c = s.client();
        QStringList states;
        connect(c.get(), &Client::syncStateChanged, this, [&](const QString &st) { states << st; });
        c->startSync();
        QTRY_VERIFY_WITH_TIMEOUT(states.contains("PREPARED"), kSlowMs);
        QVERIFY(
            s.hs.control("POST", "/config", { { "versions", versions({ "v1.1", "v1.2" }) } }).status == 200);
        QTRY_VERIFY_WITH_TIMEOUT(c->syncFailure().has_value(), kSlowMs);
        QCOMPARE(c->syncState(), "ERROR");
        QCOMPARE(c->syncFailure()->httpStatus, 400);
        QVERIFY2(c->syncFailure()->message().contains("unread_thread_notifications"),
            qPrintable(c->syncFailure()->message()));
        QVERIFY(!c->isRunning());

        states.clear();
        c->startSync();
        QTRY_VERIFY_WITH_TIMEOUT(states.contains("PREPARED"), kSlowMs);
        QVERIFY(!c->serverSupport().threadNotifications());
        QVERIFY(!c->syncFailure());
    }
};

QTEST_MAIN(TestServerSupport)
#include "tst_server_support.moc"
