// Against a real homeserver of an older release (v1.2: no thread counts in filters, legacy
// media, refresh under /_matrix/client/v1): registration and sign-in, a sync the server accepts,
// a restart, media, token refresh, account data and receipts as the server really delivers them,
// and the command-line driver as a user runs it: two drivers talking in a plain and an
// encrypted room, and one-shot commands that see news at once. One server for all of them.
#include "CliHarness.h"
#include "app/auth/AuthRequests.h"
#include "client/ChatClient.h"
#include "client/media/MediaLoad.h"
#include "client/media/MediaUpload.h"
#include "client/media/MediaUrls.h"
#include "client/messages/ReadMarkers.h"
#include "client/messages/ReadPosition.h"
#include "matrix/api/Endpoints.h"
#include "support/RealHomeserver.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo;
using namespace quillo::client;
using quillo::test::bodies;
using quillo::test::Cli;
using quillo::test::FakeAccount;
using quillo::test::RealHomeserver;

namespace {

// A real Python server on a loaded 2-core machine answers slowly; a wait ends as soon as its
// condition holds.
constexpr int kRealMs = 60000;

QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

SessionInfo sessionOf(const RealHomeserver &hs, const FakeAccount &a)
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

struct Recorder {
    QStringList states;
    QList<SyncFailure> failures;
    QStringList refreshed;
    QList<QJsonObject> sidebar;

    EventHooks hooks()
    {
        EventHooks h;
        h.onSync = [this](const QString &s) { states << s; };
        h.onSyncFailed = [this](const SyncFailure &f) { failures << f; };
        h.onTokensRefreshed = [this](const QString &a, const QString &r) { refreshed << a + "|" + r; };
        h.onSidebarPrefs = [this](const QJsonObject &p) { sidebar << p; };
        return h;
    }
};

// A chat client of one account, syncing with the real server.
struct Chat {
    QTemporaryDir dir;
    Recorder rec;
    std::unique_ptr<ChatClient> chat;

    bool start(const SessionInfo &s, const QString &folder = {})
    {
        chat = std::make_unique<ChatClient>(envAt(folder.isEmpty() ? dir.path() : folder));
        chat->startChat(s, rec.hooks());
        return QTest::qWaitFor([&] { return chat->isReady() || !rec.failures.isEmpty(); }, kRealMs)
            && chat->isReady();
    }
    matrix::Client *client() const { return chat->client(); }
};

bool hasMessage(const matrix::Client *c, const QString &roomId, const QString &eventId)
{
    const matrix::Room *r = c ? c->room(roomId) : nullptr;
    return r && r->timeline().find(eventId);
}

} // namespace

class TestRealHomeserver : public QObject {
    Q_OBJECT
    RealHomeserver hs;
    QTemporaryDir scratch;

private slots:
    void initTestCase()
    {
        QString why;
        if (RealHomeserver::startScript(&why).isEmpty())
            QSKIP(qPrintable("real homeserver not available: " + why));
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    }

    void cleanupTestCase() { hs.stop(); }

    // The sign-in form's requests: registration through the server's interactive auth, sign-in,
    // and a refused password with the server's error code.
    void registrationAndSignIn()
    {
        app::MatrixAuthRequests auth(kRealMs);
        const QString base = hs.baseUrl().toString();
        std::optional<app::AuthResult> reg, login, refused;
        auth.registerAccount(base, "carol", RealHomeserver::password(),
            matrix::Callback<app::AuthResult>(this, [&](app::AuthResult r) { reg = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(reg.has_value(), kRealMs);
        QVERIFY2(reg->ok(), qPrintable(reg->error.message()));
        QCOMPARE(reg->reply->userId, hs.userId("carol"));
        QVERIFY(reg->reply->deviceId && !reg->reply->deviceId->isEmpty());
        QVERIFY2(reg->reply->refreshToken.has_value(), "this server offers refresh tokens");

        auth.login(base, "carol", RealHomeserver::password(), "Quillo Chat",
            matrix::Callback<app::AuthResult>(this, [&](app::AuthResult r) { login = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(login.has_value(), kRealMs);
        QVERIFY2(login->ok(), qPrintable(login->error.message()));
        QCOMPARE(login->reply->userId, hs.userId("carol"));
        QVERIFY(login->reply->deviceId != reg->reply->deviceId);

        auth.login(base, "carol", "not-the-password", "Quillo Chat",
            matrix::Callback<app::AuthResult>(this, [&](app::AuthResult r) { refused = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(refused.has_value(), kRealMs);
        QVERIFY(!refused->ok());
        QVERIFY2(refused->error.message().contains("M_FORBIDDEN"), qPrintable(refused->error.message()));
    }

    // The server speaks v1.2: the sync it accepts, legacy media, and a restart that resumes from
    // the stored token with what came meanwhile.
    void syncMediaAndRestartOnAnOlderServer()
    {
        const FakeAccount alice = hs.registerUser("alice"), bob = hs.registerUser("bob");
        QVERIFY2(!alice.userId.isEmpty() && !bob.userId.isEmpty(), qPrintable(hs.errorString()));
        const QString room = hs.createRoom(alice, { { "name", "Plain" }, { "preset", "public_chat" } });
        QVERIFY(!room.isEmpty() && hs.join(bob, room));
        const QString before = hs.sendMessage(bob, room, "before");

        QTemporaryDir folder;
        Chat a;
        QVERIFY2(a.start(sessionOf(hs, alice), folder.path()),
            qPrintable(a.rec.failures.isEmpty() ? a.rec.states.join(',') : a.rec.failures.first().message));
        const matrix::ServerSupport &support = a.client()->serverSupport();
        QVERIFY(support.known);
        QVERIFY(!support.threadNotifications());
        QVERIFY(!support.authenticatedMedia());
        QCOMPARE(support.refreshPath(), "/_matrix/client/v1/refresh");
        QTRY_VERIFY_WITH_TIMEOUT(hasMessage(a.client(), room, before), kRealMs);

        // Media: uploaded, then fetched through the legacy endpoint with the same bytes.
        const QByteArray bytes = QByteArray("quillo-media-").repeated(100);
        std::optional<matrix::Result<QString>> uploaded;
        uploadMedia(a.client(), bytes, "note.txt", "text/plain",
            matrix::Callback<matrix::Result<QString>>(
                this, [&](matrix::Result<QString> r) { uploaded = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(uploaded.has_value(), kRealMs);
        QVERIFY2(uploaded->ok(), qPrintable(uploaded->error->message()));
        const QString url = downloadUrl(a.client(), uploaded->value);
        QVERIFY2(url.contains("/_matrix/media/v3/download/"), qPrintable(url));
        std::optional<QString> data;
        fetchMediaDataUrl(a.client(), url, matrix::Callback<QString>(this, [&](QString d) { data = d; }));
        QTRY_VERIFY_WITH_TIMEOUT(data.has_value(), kRealMs);
        QCOMPARE(QByteArray::fromBase64(data->section(',', 1).toLatin1()), bytes);

        // Stopped, a message arrives; started again from the cache, it comes with the catch-up.
        a.chat->stopChat();
        const QString meanwhile = hs.sendMessage(bob, room, "while you were away");
        QVERIFY(!meanwhile.isEmpty());
        Chat again;
        QVERIFY(again.start(sessionOf(hs, alice), folder.path()));
        QVERIFY(hasMessage(again.client(), room, before));
        QTRY_VERIFY_WITH_TIMEOUT(hasMessage(again.client(), room, meanwhile), kRealMs);
        QVERIFY(again.rec.failures.isEmpty());
    }

    // An access token the server no longer takes is renewed with the refresh token, at the path
    // this server has.
    void tokenRefresh()
    {
        const FakeAccount dave = hs.registerUser("dave", true);
        QVERIFY2(!dave.refreshToken.isEmpty(), qPrintable(hs.errorString()));
        SessionInfo s = sessionOf(hs, dave);
        s.accessToken = "syt_not_a_token_this_server_knows";
        Chat d;
        QVERIFY2(d.start(s),
            qPrintable(d.rec.states.join(',')
                + (d.rec.failures.isEmpty() ? QString() : ": " + d.rec.failures.first().message)));
        QCOMPARE(d.rec.refreshed.size(), 1);
        const QString fresh = d.rec.refreshed.first().section('|', 0, 0);
        QVERIFY(!fresh.isEmpty() && fresh != s.accessToken);
        QCOMPARE(
            hs.request("GET", "/_matrix/client/v3/account/whoami", fresh).body.value("user_id").toString(),
            dave.userId);
    }

    // Account data and a private read receipt come back through the real server's sync.
    void accountDataAndReceipts()
    {
        const FakeAccount erin = hs.registerUser("erin"), frank = hs.registerUser("frank");
        QVERIFY2(!erin.userId.isEmpty() && !frank.userId.isEmpty(), qPrintable(hs.errorString()));
        const QString room = hs.createRoom(erin, { { "preset", "public_chat" } });
        QVERIFY(hs.join(frank, room));
        const QString msg = hs.sendMessage(frank, room, "read me");
        Chat e;
        QVERIFY(e.start(sessionOf(hs, erin)));
        QTRY_VERIFY_WITH_TIMEOUT(hasMessage(e.client(), room, msg), kRealMs);

        const QJsonObject prefs { { "v", 1 }, { "order", QJsonArray { room } }, { "hidden", QJsonArray {} },
            { "folded", QJsonArray {} } };
        std::optional<matrix::Result<QJsonObject>> put;
        matrix::api::putAccountData(e.client()->http(), erin.userId, "io.quillo.sidebar", prefs,
            matrix::api::JsonDone(this, [&](matrix::Result<QJsonObject> r) { put = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(put.has_value(), kRealMs);
        QVERIFY(put->ok());
        QTRY_VERIFY_WITH_TIMEOUT(!e.rec.sidebar.isEmpty(), kRealMs);
        QCOMPARE(e.rec.sidebar.last().value("order").toArray(), QJsonArray { room });

        std::optional<bool> marked;
        markRead(e.client(), room, matrix::Callback<bool>(this, [&](bool ok) { marked = ok; }));
        QTRY_VERIFY_WITH_TIMEOUT(marked.has_value(), kRealMs);
        QVERIFY(*marked);
        // The server's own copy of the receipt, not only the one assumed when it was sent.
        QTRY_COMPARE_WITH_TIMEOUT(readReceiptEvent(*e.client()->room(room), false), msg, kRealMs);
    }

    // The driver as a user runs it: signing in with a password, one-shot commands run one after
    // another (each sees what the one before did, at once), and two drivers talking in an
    // encrypted room.
    void driverAgainstTheRealServer()
    {
        const FakeAccount gina = hs.registerUser("gina"), hank = hs.registerUser("hank");
        QVERIFY2(!gina.userId.isEmpty() && !hank.userId.isEmpty(), qPrintable(hs.errorString()));
        const QString dir = scratch.path();
        Cli g { dir + "/g.tok", dir + "/g", dir + "/g.key" };
        Cli h { dir + "/h.tok", dir + "/h", dir + "/h.key" };
        for (const auto &[cli, name] :
            { std::pair { &g, QString("gina") }, std::pair { &h, QString("hank") } }) {
            QProcess login;
            login.start(QUILLO_CLI_PATH,
                { "login", "--homeserver", hs.baseUrl().toString(), "--user", name, "--password-stdin",
                    "--save-token", cli->tokenFile, "--data", cli->dataDir });
            login.write(RealHomeserver::password().toUtf8() + "\n");
            login.closeWriteChannel();
            QVERIFY(login.waitForFinished(120000));
            QCOMPARE(login.exitCode(), 0);
            QVERIFY(QString::fromUtf8(login.readAllStandardOutput()).startsWith(hs.userId(name) + "\t"));
        }
        auto lineOf = [](const QString &out, const QString &roomId) {
            for (const QString &line : out.split('\n'))
                if (line.startsWith(roomId + "\t"))
                    return line;
            return QString();
        };

        // One-shot after one-shot: the invitation and each message show in the very next run.
        QCOMPARE(h.run({ "rooms" }), QString());
        const QString room = g.run({ "create", "Plain", hank.userId }).trimmed();
        QVERIFY(room.startsWith('!'));
        QVERIFY2(
            lineOf(h.run({ "rooms" }), room).startsWith(room + "\tinvite\t"), "the invitation shows at once");
        QCOMPARE(h.run({ "join", room }).trimmed(), room);
        QVERIFY2(lineOf(h.run({ "rooms" }), room).startsWith(room + "\tjoin\t"), "the join shows at once");
        for (const QString &text : { QString("first"), QString("second") }) {
            QVERIFY(!g.run({ "send", room, text }).trimmed().isEmpty());
            QCOMPARE(bodies(h.run({ "messages", room, "1" })), QStringList { text });
        }

        // Two drivers in an encrypted room: Hank follows, Gina creates and writes, Hank answers.
        QProcess follow;
        follow.start(QUILLO_CLI_PATH, QStringList { "follow" } + h.base() + QStringList { "--auto-join" });
        QVERIFY(follow.waitForStarted());
        QString seen;
        auto waitFor = [&](const QString &text) {
            return QTest::qWaitFor(
                [&] {
                    seen += QString::fromUtf8(follow.readAllStandardOutput());
                    return seen.contains(text);
                },
                kRealMs);
        };
        QVERIFY(waitFor("READY"));
        const QString secret = g.run({ "create", "Secret", hank.userId, "--encrypted" }).trimmed();
        QVERIFY(secret.startsWith('!'));
        QVERIFY2(waitFor("ROOM\t" + secret + "\tjoin"), qPrintable(seen));
        QVERIFY(!g.run({ "send", secret, "hello hank" }).trimmed().isEmpty());
        QVERIFY2(waitFor("\thello hank\n"), qPrintable(seen));
        follow.terminate();
        if (!follow.waitForFinished(10000))
            follow.kill();
        QVERIFY(!h.run({ "send", secret, "hello gina" }).trimmed().isEmpty());
        QCOMPARE(bodies(g.run({ "messages", secret, "10" })), (QStringList { "hello hank", "hello gina" }));
        // The server holds ciphertext only.
        const auto stored = hs.request(
            "GET", "/_matrix/client/v3/rooms/" + enc(secret) + "/messages?dir=b&limit=20", gina.accessToken);
        int encrypted = 0;
        for (const QJsonValue &ev : stored.body.value("chunk").toArray()) {
            QVERIFY(ev.toObject().value("type").toString() != "m.room.message");
            encrypted += ev.toObject().value("type").toString() == "m.room.encrypted";
        }
        QCOMPARE(encrypted, 2);
    }
};

QTEST_MAIN(TestRealHomeserver)
#include "tst_realhs.moc"
