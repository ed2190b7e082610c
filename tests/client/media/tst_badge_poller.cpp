// The account-badge poller: its outcomes against a scripted server, and the counts of a real
// account on the fake homeserver.
#include "client/media/AccountBadges.h"
#include "client/media/BadgePoller.h"
#include "matrix/ScriptedServer.h"
#include "support/FakeHomeserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace quillo;
using namespace quillo::client;
using namespace Qt::StringLiterals;
using Answer = quillo::test::ScriptedServer::Answer;
using Request = quillo::test::ScriptedServer::Request;

namespace {

const QString kUser = u"@ann:hs.test"_s;

Answer json(int status, const QJsonObject &body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    Answer a;
    a.status = status;
    a.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    a.headers = std::move(headers);
    return a;
}

Answer limited(const QByteArray &retryAfter)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!retryAfter.isNull())
        headers.append({ "Retry-After", retryAfter });
    return json(429, { { "errcode", "M_LIMIT_EXCEEDED" } }, headers);
}

Answer unknownToken()
{
    return json(401, { { "errcode", "M_UNKNOWN_TOKEN" }, { "error", "expired" } });
}

QJsonObject room(
    int notifications, int highlights, const QString &createType = {}, bool createInTimeline = false)
{
    QJsonObject content { { "creator", "@x:hs.test" } };
    if (!createType.isEmpty())
        content.insert("type", createType);
    const QJsonArray events { QJsonObject {
        { "type", "m.room.create" }, { "state_key", "" }, { "content", content } } };
    QJsonObject r { { "unread_notifications",
        QJsonObject { { "notification_count", notifications }, { "highlight_count", highlights } } } };
    r.insert(createInTimeline ? "timeline" : "state", QJsonObject { { "events", events } });
    return r;
}

QJsonObject syncBody()
{
    return QJsonObject { { "next_batch", "s1" },
        { "rooms",
            QJsonObject {
                { "join",
                    QJsonObject {
                        { "!a:hs.test", room(3, 1) },
                        { "!b:hs.test", room(2, 0, u"org.example.other"_s, true) },
                        { "!space:hs.test", room(5, 5, u"m.space"_s) },
                        { "!space2:hs.test", room(7, 1, u"m.space"_s, true) },
                    } },
                { "invite", QJsonObject { { "!inv:hs.test", room(9, 9) } } },
            } } };
}

// One scripted homeserver: answers /sync and /refresh from queues (the last answer repeats).
struct Scene {
    QList<Answer> syncs;
    QList<Answer> refreshes;
    test::ScriptedServer server { [this](const Request &r) { return answer(r); } };
    AccountBadges badges;
    BadgePoller poller { badges };
    QList<QStringList> stored;
    QString refreshToken = u"old-refresh"_s;
    qint64 clock = 1'000'000;

    Scene()
    {
        poller.setClock([this] { return clock; });
    }
    Answer answer(const Request &r)
    {
        QList<Answer> &queue = r.target.startsWith("/_matrix/client/v3/sync") ? syncs : refreshes;
        if (queue.isEmpty())
            return json(404, { { "errcode", "M_UNRECOGNIZED" } });
        return queue.size() > 1 ? queue.takeFirst() : queue.first();
    }
    void start(int periodMs = BadgePoller::kPeriodMs)
    {
        poller.start(
            [this] {
                return QList<BadgeSession> { { server.baseUrl(), kUser, u"old-access"_s, refreshToken } };
            },
            [this](const QString &u, const QString &a, const QString &r) {
                stored << QStringList { u, a, r };
            },
            periodMs);
    }
    bool pollOnce()
    {
        QSignalSpy ended(&poller, &BadgePoller::pollEnded);
        start();
        return ended.wait(10000);
    }
    QList<Request> requestsTo(const QByteArray &path) const
    {
        QList<Request> out;
        for (const auto &r : server.requests())
            if (r.target.startsWith(path))
                out << r;
        return out;
    }
};

} // namespace

class TstBadgePoller : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        QTest::addColumn<QList<Answer>>("syncs");
        QTest::addColumn<QList<Answer>>("refreshes");
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<QString>("badge"); // "total/mentions", "none"
        QTest::addColumn<qint64>("backoffMs"); // 0: none
        QTest::addColumn<int>("dead");
        QTest::addColumn<QStringList>("stored"); // user|access|refresh, or empty

        const Answer ok = json(200, syncBody());
        const Answer fresh
            = json(200, { { "access_token", "new-access" }, { "refresh_token", "new-refresh" } });
        const QString old = u"old-refresh"_s;
        const QList<Answer> none;
        QTest::newRow("success: joined rooms without spaces")
            << QList { ok } << none << old << u"5/1"_s << 0LL << 0 << QStringList();
        QTest::newRow("429 waits Retry-After")
            << QList { limited("30") } << none << old << u"none"_s << 30000LL << 0 << QStringList();
        QTest::newRow("429 wait capped at 300 s")
            << QList { limited("100000") } << none << old << u"none"_s << 300000LL << 0 << QStringList();
        QTest::newRow("429 without Retry-After")
            << QList { limited({}) } << none << old << u"none"_s << 90000LL << 0 << QStringList();
        QTest::newRow("429 with a date") << QList { limited("Wed, 21 Oct 2026 07:28:00 GMT") } << none << old
                                         << u"none"_s << 90000LL << 0 << QStringList();
        QTest::newRow("429 with zero")
            << QList { limited("0") } << none << old << u"none"_s << 90000LL << 0 << QStringList();
        QTest::newRow("other failure changes nothing")
            << QList { json(500, { { "errcode", "M_UNKNOWN" } }) } << none << old << u"none"_s << 0LL << 0
            << QStringList();
        QTest::newRow("401 without refresh token is dead")
            << QList { unknownToken() } << none << QString() << u"none"_s << 0LL << 1 << QStringList();
        QTest::newRow("refresh 401 is dead")
            << QList { unknownToken() } << QList { json(401, { { "errcode", "M_UNKNOWN_TOKEN" } }) } << old
            << u"none"_s << 0LL << 1 << QStringList();
        QTest::newRow("refresh 403 is dead")
            << QList { unknownToken() } << QList { json(403, { { "errcode", "M_FORBIDDEN" } }) } << old
            << u"none"_s << 0LL << 1 << QStringList();
        QTest::newRow("refresh 500 is retry") << QList { unknownToken() } << QList { json(500, {}) } << old
                                              << u"none"_s << 0LL << 0 << QStringList();
        Answer dropped;
        dropped.dropAfterBytes = 0;
        dropped.body = "{\"access_token\":\"x\"}";
        QTest::newRow("refresh cut off is retry")
            << QList { unknownToken() } << QList { dropped } << old << u"none"_s << 0LL << 0 << QStringList();
        QTest::newRow("refresh without access token is retry")
            << QList { unknownToken() } << QList { json(200, { { "refresh_token", "r" } }) } << old
            << u"none"_s << 0LL << 0 << QStringList();
        QTest::newRow("new tokens, sync again")
            << QList { unknownToken(), ok } << QList { fresh } << old << u"5/1"_s << 0LL << 0
            << QStringList { kUser, u"new-access"_s, u"new-refresh"_s };
        QTest::newRow("reply without refresh token keeps the old one")
            << QList { unknownToken(), ok } << QList { json(200, { { "access_token", "new-access" } }) }
            << old << u"5/1"_s << 0LL << 0 << QStringList { kUser, u"new-access"_s, old };
        // A server from before v1.3 has no v3 refresh: the same token goes to MSC2918's path.
        QTest::newRow("no v3 refresh: v1")
            << QList { unknownToken(), ok } << QList { json(404, { { "errcode", "M_UNRECOGNIZED" } }), fresh }
            << old << u"5/1"_s << 0LL << 0 << QStringList { kUser, u"new-access"_s, u"new-refresh"_s };
        QTest::newRow("new tokens, then rate limited")
            << QList { unknownToken(), limited("12") } << QList { fresh } << old << u"none"_s << 12000LL << 0
            << QStringList { kUser, u"new-access"_s, u"new-refresh"_s };
    }
    void outcomes()
    {
        QFETCH(QList<Answer>, syncs);
        QFETCH(QList<Answer>, refreshes);
        QFETCH(QString, refreshToken);
        QFETCH(QString, badge);
        QFETCH(qint64, backoffMs);
        QFETCH(int, dead);
        QFETCH(QStringList, stored);

        Scene s;
        s.syncs = syncs;
        s.refreshes = refreshes;
        s.refreshToken = refreshToken;
        QVERIFY(s.pollOnce());

        const auto b = s.badges.badge(kUser);
        QCOMPARE(b ? u"%1/%2"_s.arg(b->total).arg(b->mentions) : u"none"_s, badge);
        QVERIFY(!b || !b->needsReauth);
        QCOMPARE(s.poller.backoffUntil(kUser), backoffMs ? s.clock + backoffMs : 0);
        QCOMPARE(s.poller.deadRefreshes(kUser), dead);
        QCOMPARE(s.stored.value(0), stored);
        QVERIFY(s.stored.size() <= 1);
        if (!refreshes.isEmpty()) {
            auto r = s.requestsTo("/_matrix/client/v3/refresh");
            QCOMPARE(r.size(), 1);
            r += s.requestsTo("/_matrix/client/v1/refresh");
            QCOMPARE(r.size(), refreshes.first().status == 404 ? 2 : 1);
            for (const auto &one : r) {
                QCOMPARE(QJsonDocument::fromJson(one.body).object().value("refresh_token").toString(),
                    refreshToken);
                QVERIFY(!one.headers.contains("authorization"));
            }
        }
        // After new tokens the sync is sent again with them.
        const auto syncsSent = s.requestsTo("/_matrix/client/v3/sync");
        QCOMPARE(syncsSent.size(), stored.isEmpty() ? 1 : 2);
        QCOMPARE(syncsSent.last().headers.value("authorization"),
            stored.isEmpty() ? QByteArray("Bearer old-access") : QByteArray("Bearer new-access"));
    }

    void asksForASmallSync()
    {
        Scene s;
        s.syncs = { json(200, syncBody()) };
        QVERIFY(s.pollOnce());
        const QUrlQuery q(QUrl(QString::fromLatin1(s.server.requests().at(0).target)));
        QCOMPARE(q.queryItemValue("timeout"), u"0"_s);
        const QJsonObject f
            = QJsonDocument::fromJson(q.queryItemValue("filter", QUrl::FullyDecoded).toUtf8()).object();
        QCOMPARE(f["room"]["timeline"]["limit"].toInt(), 1);
        QCOMPARE(f["room"]["state"]["types"].toArray(), QJsonArray { "m.room.create" });
        QCOMPARE(f["room"]["state"]["lazy_load_members"].toBool(), true);
        QCOMPARE(f["room"]["ephemeral"]["types"].toArray(), QJsonArray {});
        QCOMPARE(f["presence"]["types"].toArray(), QJsonArray {});
        QCOMPARE(f["account_data"]["types"].toArray(), QJsonArray { "m.direct" });
    }

    void secondDeadRefreshNeedsSignIn()
    {
        Scene s;
        s.syncs = { unknownToken() };
        s.refreshes = { json(401, { { "errcode", "M_UNKNOWN_TOKEN" } }) };
        QVERIFY(s.pollOnce());
        QVERIFY(!s.badges.badge(kUser)); // one failure is not enough
        QVERIFY(s.badges.rowBadge(kUser).toMap().isEmpty());
        QVERIFY(s.pollOnce());
        QCOMPARE(s.badges.badge(kUser), (AccountBadge { 0, 0, true }));
        QCOMPARE(s.badges.rowBadge(kUser).toMap().value("text").toString(), u"sign in"_s);
        QVERIFY(s.pollOnce());
        QCOMPARE(s.poller.deadRefreshes(kUser), 3);
        // A working token again clears it.
        s.syncs = { json(200, syncBody()) };
        QVERIFY(s.pollOnce());
        QCOMPARE(s.badges.badge(kUser), (AccountBadge { 5, 1, false }));
        QCOMPARE(s.poller.deadRefreshes(kUser), 0);
    }

    void onePollAtATimeAndBackOff()
    {
        Scene s;
        Answer slow = json(200, syncBody());
        slow.delayMs = 400;
        s.syncs = { slow };
        QSignalSpy ended(&s.poller, &BadgePoller::pollEnded);
        s.start(20);
        QVERIFY(ended.wait(5000));
        QCOMPARE(s.requestsTo("/_matrix/client/v3/sync").size(), 1);

        s.syncs = { limited("30") };
        QVERIFY(ended.wait(5000));
        const int afterLimit = int(s.requestsTo("/_matrix/client/v3/sync").size());
        QTest::qWait(150); // many periods, all inside the back-off
        QCOMPARE(s.requestsTo("/_matrix/client/v3/sync").size(), afterLimit);
        s.syncs = { json(200, syncBody()) };
        s.clock += 30001;
        QVERIFY(ended.wait(5000));
        QCOMPARE(s.poller.backoffUntil(kUser), 0);
        s.poller.stop();
        QVERIFY(!s.poller.isRunning());
    }

    void stopAbandonsAndRemoveDropsTheEntry()
    {
        Scene s;
        Answer slow = json(200, syncBody());
        slow.delayMs = 300;
        s.syncs = { slow };
        QSignalSpy changed(&s.badges, &AccountBadges::changed);
        s.start();
        QTRY_VERIFY(s.poller.isPolling(kUser));
        s.poller.stop();
        QTest::qWait(500);
        QVERIFY(!s.badges.badge(kUser));
        QCOMPARE(changed.size(), 0);

        s.syncs = { json(200, syncBody()) };
        QVERIFY(s.pollOnce());
        QVERIFY(s.badges.entries().contains(kUser));
        s.poller.removeEntry(kUser);
        QVERIFY(!s.badges.entries().contains(kUser));
    }

    void rowBadges_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("mentions");
        QTest::addColumn<QString>("text"); // "" for no badge
        QTest::addColumn<bool>("mention");
        QTest::newRow("nothing unread") << 0 << 0 << QString() << false;
        QTest::newRow("plain") << 4 << 0 << u"4"_s << false;
        QTest::newRow("mention") << 4 << 2 << u"4"_s << true;
        QTest::newRow("99") << 99 << 0 << u"99"_s << false;
        QTest::newRow("above 99") << 100 << 1 << u"99+"_s << true;
    }
    void rowBadges()
    {
        QFETCH(int, total);
        QFETCH(int, mentions);
        QFETCH(QString, text);
        QFETCH(bool, mention);
        AccountBadges badges;
        badges.set(kUser, { total, mentions, false });
        const QVariant row = badges.rowBadge(kUser);
        QCOMPARE(row.toMap().value("text").toString(), text);
        QCOMPARE(row.toMap().value("mention").toBool(), mention);
        QVERIFY(badges.rowBadge(u"@other:hs.test"_s).toMap().isEmpty());
    }

    void countsARealAccount()
    {
        test::FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const test::FakeAccount ann = hs.createUser(u"ann"_s, test::FakeHomeserver::defaultPassword(), true);
        const test::FakeAccount bob = hs.createUser(u"bob"_s);
        const QString roomId = hs.createRoom(bob, { { "invite", QJsonArray { ann.userId } } });
        QVERIFY(hs.join(ann, roomId));
        const QString spaceId = hs.createRoom(bob,
            { { "creation_content", QJsonObject { { "type", "m.space" } } },
                { "invite", QJsonArray { ann.userId } } });
        QVERIFY(hs.join(ann, spaceId));
        hs.sendMessage(bob, roomId, u"one"_s);
        hs.sendMessage(bob, roomId, u"two"_s);
        hs.sendMessage(bob, spaceId, u"not counted"_s);
        int txn = 0;
        QCOMPARE(hs.request("PUT",
                       "/_matrix/client/v3/rooms/"_L1 + QUrl::toPercentEncoding(roomId)
                           + "/send/m.room.message/m"_L1 + QString::number(++txn),
                       bob.accessToken,
                       { { "msgtype", "m.text" }, { "body", "hey ann" },
                           { "m.mentions", QJsonObject { { "user_ids", QJsonArray { ann.userId } } } } })
                     .status,
            200);
        // The account's token has expired: the poller renews it and counts.
        QVERIFY(hs.expireTokens(ann.userId));

        AccountBadges badges;
        BadgePoller poller(badges);
        QList<QStringList> stored;
        QString access = ann.accessToken;
        QString refresh = ann.refreshToken;
        QSignalSpy ended(&poller, &BadgePoller::pollEnded);
        poller.start(
            [&] {
                return QList<BadgeSession> { { hs.baseUrl().toString(), ann.userId, access, refresh } };
            },
            [&](const QString &u, const QString &a, const QString &r) {
                stored << QStringList { u, a, r };
                access = a;
                refresh = r;
            });
        QVERIFY(ended.wait(10000));
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0][1] != ann.accessToken);
        QCOMPARE(badges.badge(ann.userId), (AccountBadge { 3, 1, false }));

        // The stored tokens are used from then on; nothing else changes.
        poller.start(
            [&] {
                return QList<BadgeSession> { { hs.baseUrl().toString(), ann.userId, access, refresh } };
            },
            [&](const QString &u, const QString &a, const QString &r) {
                stored << QStringList { u, a, r };
            });
        QVERIFY(ended.wait(10000));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(badges.badge(ann.userId), (AccountBadge { 3, 1, false }));
    }
};

QTEST_GUILESS_MAIN(TstBadgePoller)
#include "tst_badge_poller.moc"
