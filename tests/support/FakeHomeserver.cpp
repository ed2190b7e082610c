/*
 * Starts the fake homeserver script as a child process, learns its address from a line on its
 * standard output, and talks to it with blocking HTTP over a plain socket. Control calls and
 * ordinary client calls both end in http(), which refuses to send unless start() has succeeded,
 * and then in blockingHttp(). Failures come back as values: status 0 when there was no usable
 * answer, otherwise false, an empty string or an empty account. start(), login() and createUser()
 * also leave a message in m_error.
 */
#include "support/FakeHomeserver.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

namespace quillo::test {

namespace {

const QString kUrlPrefix = QStringLiteral("FAKEHS_URL=");

// Escapes an id for use as one path segment or query value: "@a:x" becomes "%40a%3Ax". A "/" is
// escaped too, so it cannot split the path.
QString enc(const QString &part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

} // namespace

// Only standard error is forwarded; standard output stays readable here, which start() needs to
// find the address.
FakeHomeserver::FakeHomeserver()
{
    // Server errors show up in the test log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FakeHomeserver::~FakeHomeserver()
{
    stop();
}

bool FakeHomeserver::start(int timeoutMs, const QStringList &arguments)
{
    // A second call keeps the running server and ignores the new arguments.
    if (isRunning())
        return true;
    const QString script = qEnvironmentVariable("QUILLO_FAKEHS");
    if (script.isEmpty()) {
        m_error = QStringLiteral("QUILLO_FAKEHS is not set (run the test through ctest)");
        return false;
    }
    QString python = qEnvironmentVariable("QUILLO_PYTHON");
    if (python.isEmpty())
        python = QStringLiteral("python3");
    // The server watches its standard input and quits when this process goes away.
    m_process.start(python, QStringList{script, QStringLiteral("--port"), QStringLiteral("0"),
                                        QStringLiteral("--exit-on-stdin-eof")} + arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("could not start %1 %2: %3").arg(python, script, m_process.errorString());
        return false;
    }
    // The wait for the address gets a full timeout of its own, after the one for starting the
    // process.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Buffered lines are read before the process state is checked, so an address printed just
        // before an exit is still seen. Lines without the prefix are skipped.
        if (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith(kUrlPrefix)) {
                m_baseUrl = QUrl(line.mid(kUrlPrefix.size()));
                return true;
            }
            continue;
        }
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("fake homeserver exited early (code %1)").arg(m_process.exitCode());
            return false;
        }
        // The wait is at least 1 ms, and it ends early when output arrives or the process exits;
        // the loop then looks at both again.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_error = QStringLiteral("fake homeserver printed no address within %1 ms").arg(timeoutMs);
    stop();
    return false;
}

void FakeHomeserver::stop()
{
    // Cleared first, so the object counts as stopped even when the process has already ended by
    // itself.
    m_baseUrl.clear();
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The server gets 3 seconds to quit after the polite request, then it is killed. The second
    // wait lets QProcess collect it before the object can be destroyed.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool FakeHomeserver::isRunning() const
{
    // Both parts are needed: a started process that has not yet printed its address cannot be
    // reached.
    return m_process.state() == QProcess::Running && m_baseUrl.isValid();
}

QString FakeHomeserver::userId(const QString &localpart) const
{
    return QStringLiteral("@%1:%2").arg(localpart, serverName());
}

FakeReply FakeHomeserver::http(const QByteArray &method, const QString &path, const QByteArray &body,
                               const QString &accessToken)
{
    if (!isRunning())
        return {};
    return blockingHttp(m_baseUrl, method, path, body, accessToken);
}

FakeReply blockingHttp(const QUrl &base, const QByteArray &method, const QString &path,
    const QByteArray &body, const QString &accessToken, int timeoutMs)
{
    // Status starts at 0, so each early return below means "no answer".
    FakeReply reply;
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    // Connecting has a fixed limit of 5 seconds; timeoutMs covers the exchange that follows.
    if (!socket.waitForConnected(5000))
        return reply;
    // "Connection: close" makes the server end the connection after its answer, and that end is
    // how the loop below knows the body is complete.
    QByteArray head = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: " + base.authority().toUtf8()
        + "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n";
    if (!accessToken.isEmpty())
        head += "Authorization: Bearer " + accessToken.toUtf8() + "\r\n";
    // The head already ends its last header with a line break, so this second one makes the blank
    // line before the body.
    socket.write(head + "\r\n" + body);
    QDeadlineTimer deadline(timeoutMs);
    QByteArray raw;
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // The request is written out first; waiting for an answer while part of it is still
        // buffered would use up the time for nothing.
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
        else if (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            raw += socket.readAll();
    }
    // Bytes that arrived together with the close are still in the socket's buffer after the loop
    // ends.
    raw += socket.readAll();
    const qsizetype split = raw.indexOf("\r\n\r\n");
    if (!raw.startsWith("HTTP/1.") || split < 0)
        return reply;
    // "HTTP/1.1 200 OK" splits at the spaces and its second part gives 200.
    const QList<QByteArray> statusLine = raw.left(raw.indexOf("\r\n")).split(' ');
    reply.status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
    QByteArray payload = raw.mid(split + 4);
    // Real servers may send the body in chunks.
    if (raw.left(split).toLower().contains("\r\ntransfer-encoding: chunked")) {
        // Each chunk is a hexadecimal size, a line break, the data and another line break. For
        // "4\r\nabcd\r\n0\r\n\r\n" the first size line ends at 1, the data starts at 3, and the
        // next size is read at 1 + 2 + 4 + 2 = 9, where 0 ends the loop.
        QByteArray joined;
        qsizetype at = 0;
        while (at < payload.size()) {
            const qsizetype eol = payload.indexOf("\r\n", at);
            bool ok = false;
            // Anything after ";" on the size line is a chunk extension and is ignored.
            const qsizetype size
                = eol < 0 ? 0 : payload.mid(at, eol - at).split(';').first().trimmed().toLongLong(&ok, 16);
            // Stops at the final zero chunk, and also at a missing or unreadable size, keeping the
            // data joined so far.
            if (!ok || size <= 0)
                break;
            joined += payload.mid(eol + 2, size);
            at = eol + 2 + size + 2;
        }
        payload = joined;
    }
    // A body that is not a JSON object becomes an empty one, so a garbage answer still shows its
    // status.
    reply.body = QJsonDocument::fromJson(payload).object();
    return reply;
}

// An empty object is sent as no body at all, unlike in request(), and no access token goes along.
FakeReply FakeHomeserver::control(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    return http(method, QStringLiteral("/_fakehs") + path,
                body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), {});
}

FakeReply FakeHomeserver::request(const QByteArray &method, const QString &path, const QString &accessToken,
                                  const QJsonObject &body)
{
    // Methods other than GET send at least "{}", so join() can leave the body out.
    const QByteArray payload = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    return http(method, path, payload, accessToken);
}

namespace {

// Missing fields become empty strings; the refresh token, for example, when the server issued
// none.
FakeAccount accountFrom(const QJsonObject &body)
{
    FakeAccount account;
    account.userId = body.value(QStringLiteral("user_id")).toString();
    account.deviceId = body.value(QStringLiteral("device_id")).toString();
    account.accessToken = body.value(QStringLiteral("access_token")).toString();
    account.refreshToken = body.value(QStringLiteral("refresh_token")).toString();
    return account;
}

} // namespace

FakeAccount FakeHomeserver::login(const QString &localpart, const QString &password, bool refreshable)
{
    const FakeReply r = request("POST", QStringLiteral("/_matrix/client/v3/login"), {},
                                {{QStringLiteral("type"), QStringLiteral("m.login.password")},
                                 {QStringLiteral("identifier"),
                                  QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                              {QStringLiteral("user"), localpart}}},
                                 {QStringLiteral("password"), password},
                                 {QStringLiteral("refresh_token"), refreshable}});
    if (r.status != 200) {
        m_error = QStringLiteral("login %1 failed: HTTP %2 %3").arg(localpart).arg(r.status).arg(r.errcode());
        return {};
    }
    return accountFrom(r.body);
}

FakeAccount FakeHomeserver::createUser(const QString &localpart, const QString &password, bool refreshable)
{
    const FakeReply r = control("POST", QStringLiteral("/users"),
                                {{QStringLiteral("username"), localpart},
                                 {QStringLiteral("password"), password},
                                 {QStringLiteral("refresh_token"), refreshable}});
    if (r.status != 200) {
        m_error = QStringLiteral("createUser %1 failed: HTTP %2 %3").arg(localpart).arg(r.status).arg(r.errcode());
        return {};
    }
    return accountFrom(r.body);
}

bool FakeHomeserver::injectFault(const QString &pathRegex, Fault kind, int count, int millis,
                                 const QString &method)
{
    // Indexed by the value of Fault, so the order must match the enum; a new kind needs its name
    // at the same position.
    static const char *const kinds[] = {"429", "500", "drop", "hang", "drop_after", "garbage", "hang_after"};
    // The one millis value fills both the retry delay and the hang time, whichever the kind uses.
    QJsonObject body{{QStringLiteral("path"), pathRegex},
                     {QStringLiteral("kind"), QLatin1String(kinds[int(kind)])},
                     {QStringLiteral("count"), count},
                     {QStringLiteral("retry_after_ms"), millis},
                     {QStringLiteral("hang_ms"), millis}};
    if (!method.isEmpty())
        body.insert(QStringLiteral("method"), method);
    return control("POST", QStringLiteral("/faults"), body).status == 200;
}

// Separate from injectFault() because a redirect needs a target in place of a duration.
bool FakeHomeserver::injectRedirect(const QString &pathRegex, const QString &location, int count)
{
    const QJsonObject body{{QStringLiteral("path"), pathRegex},
                           {QStringLiteral("kind"), QStringLiteral("redirect")},
                           {QStringLiteral("count"), count},
                           {QStringLiteral("location"), location}};
    return control("POST", QStringLiteral("/faults"), body).status == 200;
}

bool FakeHomeserver::clearFaults()
{
    return control("DELETE", QStringLiteral("/faults")).status == 200;
}

bool FakeHomeserver::expireTokens(const QString &userId)
{
    return control("POST", QStringLiteral("/users/%1/expire_tokens").arg(enc(userId))).status == 200;
}

bool FakeHomeserver::setTokenLifetime(std::optional<qint64> millis)
{
    // No value is sent as an explicit null, so the key is still present in the request.
    const QJsonValue value = millis ? QJsonValue(double(*millis)) : QJsonValue(QJsonValue::Null);
    return control("POST", QStringLiteral("/config"), {{QStringLiteral("token_lifetime_ms"), value}}).status == 200;
}

bool FakeHomeserver::reset()
{
    return control("POST", QStringLiteral("/reset")).status == 200;
}

int FakeHomeserver::txnCount(const QString &txnId, const QString &roomId)
{
    QString path = QStringLiteral("/txn_count?txn_id=") + enc(txnId);
    if (!roomId.isEmpty())
        path += QStringLiteral("&room_id=") + enc(roomId);
    const FakeReply r = control("GET", path);
    // 0 means the server answered and found nothing; -1 means the question itself failed.
    return r.status == 200 ? r.body.value(QStringLiteral("count")).toInt() : -1;
}

QString FakeHomeserver::createRoom(const FakeAccount &who, const QJsonObject &body)
{
    const FakeReply r = request("POST", QStringLiteral("/_matrix/client/v3/createRoom"), who.accessToken, body);
    // A failed call has no room id in its body, so the result is then empty; m_error is not
    // touched.
    return r.body.value(QStringLiteral("room_id")).toString();
}

QString FakeHomeserver::createEncryptedDirect(const FakeAccount &who, const FakeAccount &partner)
{
    // Encryption is part of the room's initial state, so it is on before anyone can send a
    // message.
    const QJsonObject encryption{{QStringLiteral("type"), QStringLiteral("m.room.encryption")},
                                 {QStringLiteral("state_key"), QString()},
                                 {QStringLiteral("content"),
                                  QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}}};
    const QString id = createRoom(who, {{QStringLiteral("preset"), QStringLiteral("trusted_private_chat")},
                                        {QStringLiteral("is_direct"), true},
                                        {QStringLiteral("invite"), QJsonArray{partner.userId}},
                                        {QStringLiteral("initial_state"), QJsonArray{encryption}}});
    // The partner can join because the room was created with an invitation for them.
    return !id.isEmpty() && join(partner, id) ? id : QString();
}

bool FakeHomeserver::join(const FakeAccount &who, const QString &roomIdOrAlias)
{
    return request("POST", QStringLiteral("/_matrix/client/v3/join/") + enc(roomIdOrAlias), who.accessToken)
               .status
        == 200;
}

QString FakeHomeserver::sendMessage(const FakeAccount &who, const QString &roomId, const QString &text)
{
    // The counter gives each message a new transaction id; a repeated one would be taken for a
    // retry of the same message. It keeps counting across reset() and a restart.
    const QString path = QStringLiteral("/_matrix/client/v3/rooms/%1/send/m.room.message/fixture-%2")
                             .arg(enc(roomId))
                             .arg(++m_txn);
    const FakeReply r = request("PUT", path, who.accessToken,
                                {{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                 {QStringLiteral("body"), text}});
    return r.body.value(QStringLiteral("event_id")).toString();
}

} // namespace quillo::test
