// The network-free rules of profiles: presence values, retry waits, extended-profile prefixes,
// full user ids and roles.
#include "client/profiles/ExtendedProfile.h"
#include "client/profiles/Presence.h"
#include "client/profiles/StatusMessage.h"
#include "client/profiles/UserCard.h"
#include "client/profiles/UserSearch.h"
#include "matrix/Client.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

using namespace quillo::client;
using quillo::matrix::Client;

class TestProfileRules : public QObject {
    Q_OBJECT
private slots:
    void presence_data()
    {
        QTest::addColumn<QJsonObject>("content"); // empty: no presence received
        QTest::addColumn<qint64>("laterMs"); // how long after receipt we ask
        QTest::addColumn<QString>("expected");
        QTest::newRow("none received") << QJsonObject {} << 0LL << "unknown";
        // An explicit offline wins over currently_active.
        QTest::newRow("offline") << QJsonObject { { "presence", "offline" }, { "currently_active", true } }
                                 << 0LL << "offline";
        // Unavailable is shown as idle even with activity only 10 ms ago.
        QTest::newRow("unavailable") << QJsonObject { { "presence", "unavailable" },
            { "last_active_ago", 10 } }
                                     << 0LL << "idle";
        // currently_active overrides the age: 900000 ms is 15 minutes, well past the 5-minute
        // limit.
        QTest::newRow("currently active") << QJsonObject { { "presence", "online" },
            { "currently_active", true }, { "last_active_ago", 900000 } }
                                          << 0LL << "online";
        QTest::newRow("active 4 min ago")
            << QJsonObject { { "presence", "online" }, { "last_active_ago", 240000 } } << 0LL << "online";
        // The reported age keeps growing after receipt: 240000 plus 120000 gives 360000 ms, past
        // the limit of 300000.
        QTest::newRow("4 min ago, asked 2 min later")
            << QJsonObject { { "presence", "online" }, { "last_active_ago", 240000 } } << 120000LL << "idle";
        // The limit itself already counts as idle; online needs less than 300000 ms.
        QTest::newRow("exactly 5 min ago")
            << QJsonObject { { "presence", "online" }, { "last_active_ago", 300000 } } << 0LL << "idle";
        QTest::newRow("online, nothing known") << QJsonObject { { "presence", "online" } } << 0LL << "idle";
        // Text in place of a number is treated like a missing age, not as zero, which would mean
        // active just now.
        QTest::newRow("garbled last active")
            << QJsonObject { { "presence", "online" }, { "last_active_ago", "soon" } } << 0LL << "idle";
    }

    void presence()
    {
        QFETCH(QJsonObject, content);
        QFETCH(qint64, laterMs);
        QFETCH(QString, expected);
        quillo::matrix::ClientConfig cfg;
        cfg.homeserver = QUrl("http://127.0.0.1:9");
        cfg.userId = "@me:example.org";
        Client client(cfg, quillo::matrix::SyncStore::openInMemory());
        const QString bob = "@bob:example.org";
        // For the "none received" row no sync is applied, so the client holds nothing about bob.
        if (!content.isEmpty()) {
            quillo::matrix::SyncResponse batch;
            batch.nextBatch = "s1";
            batch.presence.append(
                QJsonObject { { "type", "m.presence" }, { "sender", bob }, { "content", content } });
            QVERIFY(client.applySync(std::move(batch)));
        }
        // Taking the client's own receipt time makes the gap exactly laterMs, however long the
        // test needs to get here. It is 0 when nothing was received, and the current time is used
        // instead.
        const qint64 received = client.presenceReceivedAt(bob);
        const qint64 now = (received ? received : QDateTime::currentMSecsSinceEpoch()) + laterMs;
        QCOMPARE(getPresence(&client, bob, now), expected);
        // What is known of bob must not leak to another user, and a null client knows nobody.
        QCOMPARE(getPresence(&client, "@stranger:example.org", now), "unknown");
        QCOMPARE(getPresence(nullptr, bob, now), "unknown");
    }

    void statusRetryWait_data()
    {
        QTest::addColumn<int>("retryAfterMs");
        QTest::addColumn<int>("expected");
        // -1 means the server named no wait, which gives the default of 1500 ms.
        QTest::newRow("absent") << -1 << 1500;
        // Zero is a real answer meaning retry now; it must not be mistaken for a missing one.
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("as asked") << 4000 << 4000;
        // A long wait is cut to 11000 ms, so one retry cannot hold the caller for a full minute.
        QTest::newRow("capped") << 60000 << 11000;
    }

    void statusRetryWait()
    {
        QFETCH(int, retryAfterMs);
        QFETCH(int, expected);
        QCOMPARE(statusRetryDelayMs(retryAfterMs), expected);
    }

    void extendedProfilePrefix_data()
    {
        QTest::addColumn<QJsonObject>("versions");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("prefix");
        const QString v3 = "/_matrix/client/v3", unstable = "/_matrix/client/unstable/uk.tcpip.msc4133";
        auto answer = [](QJsonArray versions, QJsonObject features) {
            return QJsonObject { { "versions", versions }, { "unstable_features", features } };
        };
        // One listed version of v1.16 or later is enough, whatever else is listed.
        QTest::newRow("v1.16") << answer({ "v1.11", "v1.16" }, {}) << true << v3;
        QTest::newRow("v1.17 only") << answer({ "v1.17" }, {}) << true << v3;
        // The major number counts first: minor 0 is below 16, yet v2.0 is later than v1.16.
        QTest::newRow("v2.0") << answer({ "v2.0" }, {}) << true << v3;
        // The stable flag selects the v3 paths even though the listed version is too old by
        // itself.
        QTest::newRow("stable feature")
            << answer({ "v1.12" }, { { "uk.tcpip.msc4133.stable", true } }) << true << v3;
        QTest::newRow("unstable feature")
            << answer({ "v1.12" }, { { "uk.tcpip.msc4133", true } }) << true << unstable;
        // The flag has to be true; being present is not enough.
        QTest::newRow("feature switched off")
            << answer({ "v1.12" }, { { "uk.tcpip.msc4133", false } }) << false << unstable;
        // Guards against comparing text: "v1.1" begins like "v1.16", and "v1.6" would sort after
        // it.
        QTest::newRow("v1.1 is not v1.16") << answer({ "v1.1", "v1.6" }, {}) << false << unstable;
        // Without support the prefix is still the unstable one, so a prefix alone does not tell
        // whether the server can do it.
        QTest::newRow("nothing") << QJsonObject {} << false << unstable;
    }

    void extendedProfilePrefix()
    {
        QFETCH(QJsonObject, versions);
        QFETCH(bool, supported);
        QFETCH(QString, prefix);
        QCOMPARE(versionsSupportExtendedProfiles(versions), supported);
        QCOMPARE(quillo::client::extendedProfilePrefix(versions), prefix);
    }

    void fullUserId_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("full");
        QTest::newRow("full") << "@bob:example.org" << true;
        QTest::newRow("with port") << "@bob:chat.example.org:8448" << true;
        // The server part needs a dot, so even ids of a server named localhost are not taken as
        // full.
        QTest::newRow("no dot in server") << "@bob:localhost" << false;
        QTest::newRow("no server") << "@bob" << false;
        QTest::newRow("no local part") << "@:example.org" << false;
        QTest::newRow("no @") << "bob:example.org" << false;
        QTest::newRow("a name") << "Bob Smith" << false;
        // A space rules the term out although it has the "@", the colon and a dotted server.
        QTest::newRow("space inside") << "@bob smith:example.org" << false;
    }

    void fullUserId()
    {
        QFETCH(QString, term);
        QFETCH(bool, full);
        QCOMPARE(looksLikeFullUserId(term), full);
    }

    void roles()
    {
        // Walks both sides of each limit: 49 and 50, 99 and 100. Negative levels are still
        // members, and anything above 100 is still admin.
        const QList<QPair<int, QString>> cases { { -5, "member" }, { 0, "member" }, { 49, "member" },
            { 50, "moderator" }, { 99, "moderator" }, { 100, "admin" }, { 9000, "admin" } };
        for (const auto &[level, role] : cases)
            QCOMPARE(roleForPowerLevel(level), role);
    }
};

QTEST_MAIN(TestProfileRules)
#include "tst_profile_rules.moc"
