/*
 * Sends password sign-ins and registrations to a Matrix homeserver and turns the answer into an
 * AuthResult. Both calls check the address first, build a JSON body, post it without an access
 * token and pass the answer through readReply, which decides between success and error. A sign-in
 * is one request with its own HttpClient; a registration is a small object that may send a second
 * request and then deletes itself. Failures reach the caller through the same callback as
 * successes.
 */
#include "app/auth/AuthRequests.h"

#include "matrix/http/HttpClient.h"
#include "matrix/http/Json.h"

#include <QJsonObject>
#include <QUrl>

namespace quillo::app {

namespace {

using matrix::HttpClient;
using matrix::HttpRequest;
using matrix::HttpResponse;
using matrix::MatrixError;
namespace json = matrix::json;

const QString kLoginPath = QStringLiteral("/_matrix/client/v3/login");
const QString kRegisterPath = QStringLiteral("/_matrix/client/v3/register");

MatrixError badResponse(const QString &why)
{
    MatrixError e;
    e.kind = MatrixError::Kind::BadResponse;
    e.error = why;
    return e;
}

AuthResult failure(MatrixError error)
{
    AuthResult r;
    r.error = std::move(error);
    return r;
}

// The reply fields that become the session. A sign-in must hand out a token; a registration
// may come without one (the server then signs nobody in).
AuthResult readReply(const HttpResponse &response, bool needToken)
{
    // An error from the request is passed on as it is; the checks below are for answers that
    // arrived as successes.
    if (response.error)
        return failure(*response.error);
    AuthReply reply;
    reply.userId = json::str(response.json, QLatin1String("user_id"));
    reply.deviceId = json::optStr(response.json, QLatin1String("device_id"));
    reply.accessToken = json::str(response.json, QLatin1String("access_token"));
    reply.refreshToken = json::optStr(response.json, QLatin1String("refresh_token"));
    // The id becomes the account's key in the session list, so a malformed one is refused:
    // "@ann:example.org" passes, "ann" or "@ann" does not.
    if (!reply.userId.startsWith(QLatin1Char('@')) || !reply.userId.contains(QLatin1Char(':')))
        return failure(badResponse(QStringLiteral("no valid user_id in the answer")));
    if (needToken && reply.accessToken.isEmpty())
        return failure(badResponse(QStringLiteral("no access_token in the answer")));
    return AuthResult { std::move(reply), {} };
}

HttpRequest unauthenticatedPost(const QString &path, const QJsonObject &body, int timeoutMs)
{
    HttpRequest request = HttpRequest::json("POST", path, body);
    request.authenticated = false;
    request.timeoutMs = timeoutMs;
    // A rate limit is shown to the person at once rather than waited out behind a spinner.
    request.max429Retries = 0;
    // Caps the answer at 1 MiB (1,048,576 bytes), ample for the few fields read from it.
    request.maxResponseBytes = 1024 * 1024;
    return request;
}

// An address the network layer can use, or nothing for text that is no http(s) address.
std::optional<QUrl> homeserverUrl(const QString &homeserver)
{
    const QUrl url(homeserver, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

// One registration: the dummy stage, and once more with the server's session when it asks.
class Registration : public QObject {
public:
    // The client is a child of this object and is destroyed with it.
    Registration(const QUrl &homeserver, QJsonObject body, int timeoutMs, matrix::Callback<AuthResult> done)
        : m_client(new HttpClient(homeserver, this))
        , m_body(std::move(body))
        , m_timeoutMs(timeoutMs)
        , m_done(std::move(done))
    {
    }

    void start() { send(QJsonObject { { QLatin1String("type"), QLatin1String("m.login.dummy") } }, false); }

private:
    void send(const QJsonObject &auth, bool isRetry)
    {
        // Works on a copy, so the second attempt carries the same username and password with a
        // different auth part.
        QJsonObject body = m_body;
        body.insert(QLatin1String("auth"), auth);
        m_client->send(unauthenticatedPost(kRegisterPath, body, m_timeoutMs),
            matrix::Callback<HttpResponse>(this, [this, isRetry](HttpResponse r) { onAnswer(r, isRetry); }));
    }

    void onAnswer(const HttpResponse &response, bool isRetry)
    {
        // A first 401 with a session id, say "abc", is the server asking for a stage: the dummy
        // stage is sent again with session "abc". A 401 to that second request, or one without a
        // session, ends the registration as an error.
        if (!isRetry && response.error && response.error->httpStatus == 401) {
            const QString session = json::str(response.error->body, QLatin1String("session"));
            if (!session.isEmpty()) {
                send(QJsonObject { { QLatin1String("type"), QLatin1String("m.login.dummy") },
                         { QLatin1String("session"), session } },
                    true);
                return;
            }
        }
        m_done(readReply(response, false));
        // Deferred, because this runs inside a callback of the client it owns.
        deleteLater();
    }

    HttpClient *m_client;
    QJsonObject m_body;
    int m_timeoutMs;
    matrix::Callback<AuthResult> m_done;
};

} // namespace

MatrixAuthRequests::MatrixAuthRequests(int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_timeoutMs(timeoutMs)
{
}

void MatrixAuthRequests::login(const QString &homeserver, const QString &username, const QString &password,
    const QString &deviceDisplayName, matrix::Callback<AuthResult> done)
{
    // Text that is no address is answered through done before login returns, without any request.
    const auto url = homeserverUrl(homeserver);
    if (!url)
        return done(failure(MatrixError::local(QStringLiteral("not a homeserver address"))));
    const QJsonObject body {
        { QLatin1String("type"), QLatin1String("m.login.password") },
        { QLatin1String("identifier"),
            QJsonObject { { QLatin1String("type"), QLatin1String("m.id.user") },
                { QLatin1String("user"), username } } },
        { QLatin1String("password"), password },
        { QLatin1String("initial_device_display_name"), deviceDisplayName },
        { QLatin1String("refresh_token"), true },
    };
    // One client per call, deleted after its answer, so sign-ins to different servers do not share
    // an address.
    auto *client = new HttpClient(*url, this);
    client->send(unauthenticatedPost(kLoginPath, body, m_timeoutMs),
        matrix::Callback<HttpResponse>(client, [client, done](HttpResponse response) {
            done(readReply(response, true));
            client->deleteLater();
        }));
}

void MatrixAuthRequests::registerAccount(const QString &homeserver, const QString &username,
    const QString &password, matrix::Callback<AuthResult> done)
{
    const auto url = homeserverUrl(homeserver);
    if (!url)
        return done(failure(MatrixError::local(QStringLiteral("not a homeserver address"))));
    const QJsonObject body {
        { QLatin1String("username"), username },
        { QLatin1String("password"), password },
        { QLatin1String("refresh_token"), true },
    };
    auto *registration = new Registration(*url, body, m_timeoutMs, std::move(done));
    // Ties an unfinished registration to this object, so it does not outlive it.
    registration->setParent(this);
    registration->start();
}

} // namespace quillo::app
