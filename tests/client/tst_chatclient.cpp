// The chat client's lifecycle against the fake homeserver: notices, device id recovery,
// replacing a running client, token refresh, password change, sign-out.
#include "client/ChatClient.h"
#include "client/profiles/StatusMessage.h"
#include "matrix/ScriptedServer.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::client;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::ScriptedServer;

namespace {

QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

SessionInfo sessionOf(const FakeHomeserver &hs, const FakeAccount &a)
{
    SessionInfo s;
    s.homeserver = hs.baseUrl().toString();
    s.userId = a.userId;
    s.deviceId = a.deviceId;
    s.accessToken = a.accessToken;
    if (!a.refreshToken.isEmpty())
        s.refreshToken = a.refreshToken;
    return s;
}

ChatClientEnv envAt(const QString &folder)
{
    ChatClientEnv env;
    env.databaseFolder = folder;
    return env;
}

struct Recorder
{
    QStringList states;
    QList<Notice> notices;
    int roomsChanged = 0;
    int expired = 0;
    QStringList refreshed;

    EventHooks hooks()
    {
        EventHooks h;
        h.onSync = [this](const QString &s) { states << s; };
        h.onNotify = [this](const Notice &n) { notices << n; };
        h.onRoomsChanged = [this] { ++roomsChanged; };
        h.onSessionExpired = [this] { ++expired; };
        h.onTokensRefreshed = [this](const QString &a, const QString &r) { refreshed << a + "|" + r; };
        return h;
    }
};

int put(FakeHomeserver &hs, const FakeAccount &who, const QString &roomId, const QString &txn, const QJsonObject &content)
{
    return hs.request("PUT", "/_matrix/client/v3/rooms/" + enc(roomId) + "/send/m.room.message/" + txn, who.accessToken, content).status;
}

QJsonObject text(const QString &body, const QJsonObject &extra = {})
{
    QJsonObject c = extra;
    c.insert("msgtype", "m.text");
    c.insert("body", body);
    return c;
}

} // namespace

class TestChatClient : public QObject
{
    Q_OBJECT
private slots:
    void noticesOnlyForLiveMessagesThatQualify()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount alice = hs.createUser("alice"), bob = hs.createUser("bob");
        const QString room = hs.createRoom(bob, {{"name", "Ops"}, {"preset", "public_chat"}});
        QVERIFY(hs.join(alice, room));
        QCOMPARE(put(hs, bob, room, "b1", text("backlog")), 200);
        QCOMPARE(put(hs, bob, room, "b2", text("root of a thread")), 200);
        const QString root = hs.sendMessage(bob, room, "another root");

        QTemporaryDir dir;
        ChatClient chat(envAt(dir.path()));
        qint64 skew = 0; // our clock runs ahead of the server's by this much
        chat.setClock([&skew] { return QDateTime::currentMSecsSinceEpoch() + skew; });
        Recorder rec;
        chat.startChat(sessionOf(hs, alice), rec.hooks());
        QTRY_VERIFY_WITH_TIMEOUT(chat.isReady(), 15000);
        QTest::qWait(200);
        QVERIFY2(rec.notices.isEmpty(), "the first sync's backlog never notifies");

        // A mention from another user: exactly one notice.
        QCOMPARE(put(hs, bob, room, "b3", text("ping", {{"m.mentions", QJsonObject{{"user_ids", QJsonArray{alice.userId}}}}})), 200);
        QTRY_COMPARE_WITH_TIMEOUT(rec.notices.size(), 1, 15000);
        const Notice n = rec.notices.first();
        QCOMPARE(n.roomId, room);
        QCOMPARE(n.roomName, "Ops");
        QCOMPARE(n.senderName, "bob");
        QCOMPARE(n.body, "ping");
        QVERIFY(n.isMention && !n.isThreadReply && !n.isDirect);

        // No notice: an edit, my own message, a thread reply in a thread I never wrote in.
        QCOMPARE(put(hs, bob, room, "b4", text("* ping!", {{"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", root}}},
                                                           {"m.new_content", text("ping!")}})), 200);
        QCOMPARE(put(hs, alice, room, "a1", text("mine")), 200);
        const QJsonObject inThread{{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root}}}};
        QCOMPARE(put(hs, bob, room, "b5", text("reply nobody asked for", inThread)), 200);
        // Then I take part, and the next reply notifies as a thread reply.
        QCOMPARE(put(hs, alice, room, "a2", text("my reply", inThread)), 200);
        QCOMPARE(put(hs, bob, room, "b6", text("answer to you", inThread)), 200);
        QTRY_COMPARE_WITH_TIMEOUT(rec.notices.size(), 2, 15000);
        QVERIFY(rec.notices[1].isThreadReply);
        QCOMPARE(rec.notices[1].body, "answer to you");
        QCOMPARE(chat.notifiedThreadReplies().size(), 1);

        // A thread reply older than 60 s (by our clock) stays silent.
        skew = 61000;
        QCOMPARE(put(hs, bob, room, "b7", text("late", inThread)), 200);
        QCOMPARE(put(hs, bob, room, "b8", text("plain after")), 200);
        QTRY_COMPARE_WITH_TIMEOUT(rec.notices.size(), 3, 15000);
        QCOMPARE(rec.notices[2].body, "plain after");
        chat.stopChat();
    }

    void recoversDeviceIdAndReplacesClientsCleanly()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount alice = hs.createUser("alice"), bob = hs.createUser("bob");
        QTemporaryDir dir;
        ChatClient chat(envAt(dir.path()));
        Recorder first, second;
        SessionInfo noDevice = sessionOf(hs, alice);
        noDevice.deviceId.reset();
        std::optional<quillo::matrix::VoidResult> firstDone;
        chat.startChat(noDevice, first.hooks(),
            quillo::matrix::Callback<quillo::matrix::VoidResult>(this, [&](auto r) { firstDone = r; }));
        // Replaced before it got anywhere: nothing of the first client may reach its hooks, and
        // its caller hears that it was cancelled.
        chat.startChat(sessionOf(hs, bob), second.hooks());
        QTRY_VERIFY_WITH_TIMEOUT(second.states.contains("PREPARED"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(firstDone.has_value(), 15000);
        QVERIFY(firstDone->error && firstDone->error->isCancelled());
        QTest::qWait(300);
        QVERIFY(first.states.isEmpty());
        QCOMPARE(chat.getMyUserId().value_or(""), bob.userId);

        // A session without device id learns it from the server, and its cache is named with it.
        Recorder third;
        chat.startChat(noDevice, third.hooks());
        QTRY_VERIFY_WITH_TIMEOUT(third.states.contains("PREPARED"), 15000);
        QCOMPARE(chat.getMyDeviceId().value_or(""), alice.deviceId);
        QVERIFY(QFile::exists(QDir(dir.path()).filePath(quillo::matrix::SyncStore::fileName(syncCacheName(alice.userId, alice.deviceId)))));
        QVERIFY(!second.states.contains("STOPPED"));
        chat.stopChat();
        QVERIFY(!chat.getMyUserId());
    }

    // Going online at start must not wipe a status message set on another device.
    void startKeepsTheServersStatusMessage()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount alice = hs.createUser("alice");
        const QString path = "/_matrix/client/v3/presence/" + enc(alice.userId) + "/status";
        QCOMPARE(hs.request("PUT", path, alice.accessToken, {{"presence", "offline"}, {"status_msg", "on a train"}}).status, 200);
        QTemporaryDir dir;
        ChatClient chat(envAt(dir.path()));
        Recorder rec;
        bool started = false;
        chat.startChat(sessionOf(hs, alice), rec.hooks(),
                       quillo::matrix::Callback<quillo::matrix::VoidResult>(this, [&](quillo::matrix::VoidResult) { started = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(started, 15000);
        const QJsonObject now = hs.request("GET", path, alice.accessToken).body;
        QCOMPARE(now.value("presence").toString(), "online");
        QCOMPARE(now.value("status_msg").toString(), "on a train");
        // Known to the client before any sync brings it, so later presence updates carry it.
        QCOMPARE(chat.client()->presence(alice.userId).value("status_msg").toString(), "on a train");
        chat.stopChat();
    }

    // A status set while the start goes online is never undone by the start's own write: neither
    // when it is set while the server's status is still being read, nor while the start's write is
    // on its way (two writes in flight could reach the server in either order).
    void statusSetDuringStartSurvives_data()
    {
        QTest::addColumn<QString>("slowMethod");
        QTest::addColumn<FakeHomeserver::Fault>("slowness");
        // Read before the status is set, answered after.
        QTest::newRow("while the server's status is read") << "GET" << FakeHomeserver::Fault::HangAfter;
        // Sent before the status is set, stored after.
        QTest::newRow("while going online is on its way") << "PUT" << FakeHomeserver::Fault::Hang;
    }

    void statusSetDuringStartSurvives()
    {
        QFETCH(QString, slowMethod);
        QFETCH(FakeHomeserver::Fault, slowness);
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount alice = hs.createUser("alice");
        const QString path = "/_matrix/client/v3/presence/" + enc(alice.userId) + "/status";
        QVERIFY(hs.injectFault("/presence/.*/status", slowness, 1, 1500, slowMethod));
        QTemporaryDir dir;
        ChatClient chat(envAt(dir.path()));
        Recorder rec;
        bool started = false;
        chat.startChat(sessionOf(hs, alice), rec.hooks(),
                       quillo::matrix::Callback<quillo::matrix::VoidResult>(this, [&](quillo::matrix::VoidResult) { started = true; }));
        // The slow request has reached the server and waits there.
        QTRY_COMPARE_WITH_TIMEOUT(hs.control("GET", "/faults").body.value("pending").toInt(-1), 0, 15000);
        bool set = false;
        quillo::client::setMyStatusMessage(chat.client(), "reading",
                                           quillo::matrix::Callback<quillo::matrix::VoidResult>(this, [&](quillo::matrix::VoidResult r) { set = r.ok(); }));
        QTRY_VERIFY_WITH_TIMEOUT(started && set, 15000);
        const QJsonObject now = hs.request("GET", path, alice.accessToken).body;
        QCOMPARE(now.value("status_msg").toString(), "reading");
        QCOMPARE(now.value("presence").toString(), "online");
        chat.stopChat();
    }

    void refreshKeepsOldRefreshTokenWhenNoneComes()
    {
        // The server says the token expired once; the refresh answer has no refresh_token.
        int syncs = 0;
        QByteArray refreshBody;
        ScriptedServer server([&](const ScriptedServer::Request &r) {
            ScriptedServer::Answer a;
            if (r.target.startsWith("/_matrix/client/v3/refresh")) {
                refreshBody = r.body;
                a.body = R"({"access_token":"fresh","expires_in_ms":60000})";
            } else if (r.target.startsWith("/_matrix/client/v3/sync")) {
                if (r.headers.value("authorization") != "Bearer fresh") {
                    a.status = 401;
                    a.body = R"({"errcode":"M_UNKNOWN_TOKEN","error":"expired","soft_logout":true})";
                } else {
                    ++syncs;
                    a.body = R"({"next_batch":"n1"})";
                    a.delayMs = 200;
                }
            }
            return a;
        });
        ChatClient chat(envAt({}));
        Recorder rec;
        SessionInfo s{server.baseUrl(), "@a:hs", QString("DEV"), "stale", QString("keep-me"), std::nullopt};
        chat.startChat(s, rec.hooks());
        QTRY_VERIFY_WITH_TIMEOUT(syncs > 0, 15000);
        QCOMPARE(rec.refreshed, QStringList({"fresh|keep-me"}));
        QVERIFY(refreshBody.contains("keep-me"));
        QCOMPARE(rec.expired, 0);

        // A refresh the server refuses ends the session.
        server.setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Answer a;
            a.status = 401;
            a.body = R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone"})";
            return a;
        });
        QTRY_COMPARE_WITH_TIMEOUT(rec.expired, 1, 15000);
        chat.stopChat();
    }

    // A server from before v1.3 has refresh only at MSC2918's path: the client asks there, and
    // the badge poller, which cannot know the server, falls back to it.
    void refreshOnAnOlderServer()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QCOMPARE(hs.control("POST", "/config",
                       { { "versions", QJsonObject { { "versions", QJsonArray { "v1.1", "v1.2" } } } } })
                     .status,
            200);
        const FakeAccount alice = hs.createUser("alice", FakeHomeserver::defaultPassword(), true);
        ChatClient chat(envAt({}));
        Recorder rec;
        chat.startChat(sessionOf(hs, alice), rec.hooks());
        QTRY_VERIFY_WITH_TIMEOUT(chat.isReady(), 15000);
        QVERIFY(hs.expireTokens(alice.userId));
        // A request now meets the expired token at once (the sync's long poll would only later).
        std::optional<bool> unencrypted;
        chat.isAccountUnencrypted(quillo::matrix::Callback<bool>(this, [&](bool b) { unencrypted = b; }));
        QTRY_VERIFY_WITH_TIMEOUT(unencrypted.has_value(), quillo::test::kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(rec.refreshed.size(), 1, quillo::test::kSlowMs);
        QCOMPARE(rec.expired, 0);
        const QJsonArray log = hs.control("GET", "/requests").body.value("requests").toArray();
        QStringList refreshes;
        for (const QJsonValue &r : log)
            if (r.toObject().value("path").toString().endsWith("/refresh"))
                refreshes << r.toObject().value("path").toString();
        QCOMPARE(refreshes, QStringList { "/_matrix/client/v1/refresh" });
        chat.stopChat();
    }

    // A crypto store that asks for a reload ends the start: no client stays installed to take
    // requests, and the caller is answered.
    void reloadLeavesNoClientBehind()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount alice = hs.createUser("alice");
        ChatClientEnv env = envAt({});
        int reloads = 0;
        env.startEncryption = [](quillo::matrix::Client &, const SessionInfo &) {
            return EncryptionStart { EncryptionStart::ReloadRequested, nullptr, {} };
        };
        env.requestReload = [&] { ++reloads; };
        ChatClient chat(env);
        bool answered = false;
        chat.startChat(sessionOf(hs, alice), Recorder().hooks(),
            quillo::matrix::Callback<quillo::matrix::VoidResult>(this, [&](auto) { answered = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(answered, 15000);
        QCOMPARE(reloads, 1);
        QVERIFY(!chat.client());
        QVERIFY(!chat.getMyUserId());
        std::optional<quillo::matrix::VoidResult> res;
        chat.changePassword(
            "x", "y", quillo::matrix::Callback<quillo::matrix::VoidResult>(this, [&](auto r) { res = r; }));
        QVERIFY(res && res->error && res->error->message() == "Not connected");
    }

    // A sync the server refuses for good is reported with the server's message, not retried
    // forever; retrying after the cause is mended syncs again.
    void refusedSyncIsReportedAndCanBeRetried()
    {
        bool refuse = true;
        ScriptedServer server([&](const ScriptedServer::Request &r) {
            ScriptedServer::Answer a;
            if (r.target.startsWith("/_matrix/client/v3/sync")) {
                if (refuse) {
                    a.status = 403;
                    a.body = R"({"errcode":"M_FORBIDDEN","error":"Your account has been suspended"})";
                } else {
                    a.body = R"({"next_batch":"n1"})";
                    a.delayMs = 200;
                }
            }
            return a;
        });
        ChatClient chat(envAt({}));
        Recorder rec;
        QList<SyncFailure> failures;
        EventHooks hooks = rec.hooks();
        hooks.onSyncFailed = [&](const SyncFailure &f) { failures << f; };
        chat.startChat(
            { server.baseUrl(), "@a:hs", QString("DEV"), "tok", std::nullopt, std::nullopt }, hooks);
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 15000);
        QCOMPARE(failures[0].message, "M_FORBIDDEN: Your account has been suspended (HTTP 403)");
        QCOMPARE(failures[0].errcode, "M_FORBIDDEN");
        QCOMPARE(rec.states.last(), "ERROR");
        QCOMPARE(chat.syncFailure()->httpStatus, 403);

        refuse = false;
        chat.retrySync();
        QTRY_VERIFY_WITH_TIMEOUT(chat.isReady(), 15000);
        QVERIFY(!chat.syncFailure());
        QCOMPARE(failures.size(), 1);
        chat.stopChat();
    }

    void accountOperations()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount alice = hs.createUser("alice");
        const auto second = hs.request("POST", "/_matrix/client/v3/login", {},
                                       {{"type", "m.login.password"}, {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", "alice"}}},
                                        {"password", FakeHomeserver::defaultPassword()}});
        QCOMPARE(second.status, 200);
        const QString otherToken = second.body.value("access_token").toString();

        ChatClient chat(envAt({}));
        std::optional<quillo::matrix::VoidResult> res;
        chat.changePassword("x", "y", quillo::matrix::Callback<quillo::matrix::VoidResult>(this, [&](auto r) { res = r; }));
        QVERIFY(res && res->error && res->error->message() == "Not connected");

        Recorder rec;
        chat.startChat(sessionOf(hs, alice), rec.hooks());
        QTRY_VERIFY_WITH_TIMEOUT(chat.isReady(), 15000);

        std::optional<bool> unencrypted;
        chat.isAccountUnencrypted(quillo::matrix::Callback<bool>(this, [&](bool b) { unencrypted = b; }));
        QTRY_VERIFY_WITH_TIMEOUT(unencrypted.has_value(), 15000);
        QVERIFY(*unencrypted);

        res.reset();
        chat.changePassword(FakeHomeserver::defaultPassword(), "new-secret-77",
                            quillo::matrix::Callback<quillo::matrix::VoidResult>(this, [&](auto r) { res = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(res.has_value(), 15000);
        QVERIFY2(res->ok(), res->error ? qPrintable(res->error->message()) : "");
        // The other device stays signed in.
        QCOMPARE(hs.request("GET", "/_matrix/client/v3/account/whoami", otherToken).status, 200);

        res.reset();
        chat.logoutDevice(quillo::matrix::Callback<quillo::matrix::VoidResult>(this, [&](auto r) { res = r; }));
        QVERIFY(!chat.getMyUserId());
        QTRY_VERIFY_WITH_TIMEOUT(res.has_value(), 15000);
        QVERIFY(res->ok());
        QCOMPARE(hs.request("GET", "/_matrix/client/v3/account/whoami", alice.accessToken).status, 401);
    }
};

QTEST_MAIN(TestChatClient)
#include "tst_chatclient.moc"
