/*
 * Runs a real homeserver for one test through an external start script and talks to it with the
 * same blockingHttp() as the fake one. The script gets a free port and a temporary folder, leaves
 * the server running in the background, prints its address last and exits. From then on the server
 * is known by the process id in hs.pid in that folder, which both stop() and a detached watchdog
 * read. start() has to succeed before requests are sent; without an address they return status 0.
 */
#include "support/RealHomeserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>

namespace quillo::test {

namespace {

QString enc(const QString &part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

// Listening on port 0 lets the system pick a free port. The probe closes on return, which frees
// the port for the server; 0 means none was found.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

RealHomeserver::~RealHomeserver()
{
    stop();
}

// An empty result means the server cannot be run here, with the reason written to `why`, which
// must not be null.
QString RealHomeserver::startScript(QString *why)
{
    const QString script = qEnvironmentVariable("QUILLO_REALHS");
    if (script.isEmpty()) {
        *why = QStringLiteral("QUILLO_REALHS is not set (run the test through ctest)");
        return {};
    }
    if (!QFileInfo(script).isExecutable()) {
        *why = QStringLiteral("no real homeserver beside this checkout (%1 is missing)").arg(script);
        return {};
    }
    return script;
}

bool RealHomeserver::start(int timeoutMs)
{
    QString why;
    const QString script = startScript(&why);
    if (script.isEmpty()) {
        m_error = why;
        return false;
    }
    // From here on stop() has something to clean up, so the destructor also covers a start that
    // fails later.
    m_dir = std::make_unique<QTemporaryDir>();
    const int port = freePort();
    if (!m_dir->isValid() || port == 0) {
        m_error = QStringLiteral("no temporary folder or free port for the homeserver");
        return false;
    }
    const QString dir = m_dir->path();
    QProcess p;
    // Both output streams are merged so that a failure message includes what the script wrote to
    // either.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The watchdog below is started before the script is waited for, so it also covers a kill
    // during the start. Its "kill -0" sends no signal and just tests whether this process still
    // exists.
    p.start(script, { QStringLiteral("--port"), QString::number(port), QStringLiteral("--dir"), dir });
    // The server stays up when this program is killed (a crash, ctest's time limit): a watchdog
    // stops it once this process is gone.
    QProcess::startDetached(QStringLiteral("sh"),
        { QStringLiteral("-c"),
            QStringLiteral(
                "while kill -0 %1 2>/dev/null; do sleep 2; done; "
                "[ -f '%2/hs.pid' ] && kill \"$(cat '%2/hs.pid')\" 2>/dev/null; sleep 5; rm -rf '%2'")
                .arg(QCoreApplication::applicationPid())
                .arg(dir) });
    // The script itself must end with code 0 within the time limit; the server it started goes on
    // running.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        m_error = QStringLiteral("the real homeserver did not start: ")
            + QString::fromUtf8(p.readAll()).right(2000);
        return false;
    }
    const QStringList lines = QString::fromUtf8(p.readAll()).trimmed().split(u'\n');
    // Earlier lines may be log output; the last one has to be the address. Its port is compared
    // with the requested one to catch other output that happens to parse as a URL.
    m_baseUrl = QUrl(lines.last().trimmed());
    if (!m_baseUrl.isValid() || m_baseUrl.port() != port) {
        m_error = QStringLiteral("unexpected start output: ") + lines.join(u'\n').right(2000);
        return false;
    }
    return true;
}

void RealHomeserver::stop()
{
    if (!m_dir)
        return;
    // The server is not a child of this object, so its process id comes from the file. That has to
    // be read before m_dir.reset() deletes the folder.
    QFile pidFile(m_dir->filePath(QStringLiteral("hs.pid")));
    if (pidFile.open(QIODevice::ReadOnly)) {
        const QByteArray pid = pidFile.readAll().trimmed();
        // Only the server this program started, by its id.
        if (!pid.isEmpty())
            QProcess::execute(QStringLiteral("kill"), { QString::fromLatin1(pid) });
    }
    // Nothing waits for the server to exit. The watchdog lives on until this program ends, then
    // finds no hs.pid and sends no signal.
    m_baseUrl.clear();
    m_dir.reset();
}

FakeReply RealHomeserver::request(
    const QByteArray &method, const QString &path, const QString &accessToken, const QJsonObject &body)
{
    if (!m_baseUrl.isValid())
        return {};
    const QByteArray payload
        = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    // A real server on a loaded machine may take its time.
    return blockingHttp(m_baseUrl, method, path, payload, accessToken, 120000);
}

FakeAccount RealHomeserver::registerUser(const QString &localpart, bool refreshable)
{
    // The dummy auth stage carries no proof, so a server that accepts it registers the account in
    // one request.
    const FakeReply r = request("POST", QStringLiteral("/_matrix/client/v3/register"), {},
        { { QStringLiteral("username"), localpart }, { QStringLiteral("password"), password() },
            { QStringLiteral("auth"),
                QJsonObject { { QStringLiteral("type"), QStringLiteral("m.login.dummy") } } },
            { QStringLiteral("refresh_token"), refreshable } });
    if (r.status != 200) {
        m_error
            = QStringLiteral("register %1 failed: HTTP %2 %3").arg(localpart).arg(r.status).arg(r.errcode());
        return {};
    }
    FakeAccount a;
    a.userId = r.body.value(QStringLiteral("user_id")).toString();
    a.deviceId = r.body.value(QStringLiteral("device_id")).toString();
    a.accessToken = r.body.value(QStringLiteral("access_token")).toString();
    a.refreshToken = r.body.value(QStringLiteral("refresh_token")).toString();
    return a;
}

QString RealHomeserver::createRoom(const FakeAccount &who, const QJsonObject &body)
{
    return request("POST", QStringLiteral("/_matrix/client/v3/createRoom"), who.accessToken, body)
        .body.value(QStringLiteral("room_id"))
        .toString();
}

bool RealHomeserver::join(const FakeAccount &who, const QString &roomId)
{
    return request("POST", QStringLiteral("/_matrix/client/v3/join/") + enc(roomId), who.accessToken).status
        == 200;
}

QString RealHomeserver::sendMessage(const FakeAccount &who, const QString &roomId, const QString &text)
{
    // The rising counter keeps transaction ids distinct, so two equal texts are stored as two
    // messages.
    const QString path = QStringLiteral("/_matrix/client/v3/rooms/%1/send/m.room.message/fixture-%2")
                             .arg(enc(roomId))
                             .arg(++m_txn);
    return request("PUT", path, who.accessToken,
        { { QStringLiteral("msgtype"), QStringLiteral("m.text") }, { QStringLiteral("body"), text } })
        .body.value(QStringLiteral("event_id"))
        .toString();
}

} // namespace quillo::test
