/*
 * Runs HTTP requests against one homeserver and handles rate limits, media redirects and token
 * refreshes before the caller hears of them. send() files a Pending under its id, start() makes
 * one try, and onFinished() either starts another try or hands the outcome to finish(), which
 * removes the entry and calls back. Signal handlers capture the id and look the entry up again,
 * since it may be gone by the time they run. Requests that need a new token wait in
 * m_waitingForToken while a single refresh runs, and onRefreshed() restarts or fails them
 * together.
 */
#include "matrix/http/HttpClient.h"

#include "core/Logging.h"
#include "matrix/http/Redirects.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <sys/mman.h>

namespace quillo::matrix {

namespace {
constexpr int kMaxRetryWaitMs = 30000;
// Doubled for each earlier 429 of the request: 1000, 2000, 4000 ms and so on.
constexpr int kDefault429WaitMs = 1000;
constexpr int kMaxRedirects = 5;

// Media addresses ask for allow_redirect=true (servers may hand the file to a content store);
// nothing else is expected to redirect.
bool followsRedirects(const HttpRequest &request)
{
    return request.method == "GET"
        && (request.path.startsWith(QLatin1String("/_matrix/client/v1/media/"))
            || request.path.startsWith(QLatin1String("/_matrix/media/")));
}

// Where a redirect answer sends the request next; empty when it is not to be followed.
QUrl redirectTarget(const QUrl &from, const QNetworkReply &reply, int status, const QUrl &homeserver)
{
    const QByteArray location = reply.rawHeader("Location");
    if ((status != 301 && status != 302 && status != 303 && status != 307 && status != 308) || location.isEmpty())
        return {};
    const QUrl to = from.resolved(QUrl(QString::fromUtf8(location), QUrl::StrictMode));
    if (!redirectAllowed(to, homeserver)) {
        qCWarning(lcMatrix) << "redirect refused to" << to.scheme() << to.host();
        return {};
    }
    return to;
}
} // namespace

// The state of one request across all its tries. The counters, `refreshed` and redirectedTo
// outlive a try; reply, timer, body and the two abort flags belong to the current one.
struct HttpClient::Pending
{
    RequestId id = 0;
    HttpRequest request;
    Callback<HttpResponse> done;
    QNetworkReply *reply = nullptr;
    std::unique_ptr<QTimer> timer; // deadline of the current try, or the wait before the next
    int tries429 = 0;
    bool refreshed = false;
    // Compared with m_accessToken after a refusal, to tell a stale token from one that is really
    // rejected.
    QString sentWith; // the access token of the current try
    bool timedOut = false;
    bool tooLarge = false;
    QUrl redirectedTo; // where a followed redirect pointed; empty for the request's own address
    int redirects = 0;
    QByteArray body; // the answer as it arrives, in one buffer
};

namespace {

// Room past the end of an answer: parsers that read a block at a time may look beyond the last
// byte, and a buffer that already has the room is handed on without a copy.
constexpr qsizetype kBodySlack = 64;

// A large answer is written once, front to back: huge pages spare a page fault per 4 KB of it.
void preferHugePages(QByteArray &body)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr kHuge = 2 * 1024 * 1024;
    const auto start = quintptr(body.data());
    // Rounds the start up and the end down to whole 2 MB pages, so memory outside the buffer is
    // never advised. A buffer from 3 MB to 8 MB gives 4 MB to 8 MB; one holding no whole page
    // gives an empty range and is skipped.
    const quintptr begin = (start + kHuge - 1) & ~(kHuge - 1);
    const quintptr end = (start + quintptr(body.capacity())) & ~(kHuge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(body);
#endif
}

// Moves what the reply holds into the answer's buffer, sized once when the length is known.
void drain(QNetworkReply &reply, QByteArray &body)
{
    const qint64 available = reply.bytesAvailable();
    if (available <= 0)
        return;
    const qsizetype old = body.size();
    if (body.capacity() < old + available + kBodySlack)
        body.reserve(qMax(old + available, 2 * old) + kBodySlack);
    body.resize(old + available);
    const qint64 read = reply.read(body.data() + old, available);
    // The read may give fewer bytes than announced, or -1 on failure; the size is cut back so no
    // unwritten bytes count as part of the answer.
    body.resize(old + qMax<qint64>(0, read));
}

} // namespace

HttpClient::HttpClient(const QUrl &homeserver, QObject *parent)
    : QObject(parent), m_homeserver(homeserver), m_nam(new QNetworkAccessManager(this))
{
    // Redirects are followed here, not by Qt, which would carry the Authorization header along.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient()
{
    // The owner is going away: abort silently, nobody is left to answer.
    const auto pending = m_pending;
    // Emptied first so that a lookup by id finds nothing, while the local copy keeps the entries
    // alive for the loop. Each reply is disconnected before abort(), which would otherwise report
    // back through onFinished().
    m_pending.clear();
    for (const auto &p : pending) {
        if (p->reply) {
            p->reply->disconnect(this);
            p->reply->abort();
            p->reply->deleteLater();
        }
    }
}

void HttpClient::setAccessToken(const QString &token)
{
    m_accessToken = token;
    // Allows sessionEnded to be emitted again, should this token be refused too.
    m_ended = false;
}

QUrl HttpClient::url(const QString &path, const QUrlQuery &query) const
{
    QUrl u = m_homeserver;
    // Both parts are joined in percent-encoded form, so `path` must come encoded already. A base
    // path of "/hs/" and "/_matrix/x" give "/hs/_matrix/x", without a double slash.
    QString base = u.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    u.setPath(base + path, QUrl::StrictMode);
    if (!query.isEmpty())
        u.setQuery(query);
    return u;
}

HttpClient::RequestId HttpClient::get(const QString &path, const QUrlQuery &query, Callback<HttpResponse> done)
{
    return send(HttpRequest::get(path, query), std::move(done));
}

HttpClient::RequestId HttpClient::post(const QString &path, const QJsonObject &body, Callback<HttpResponse> done)
{
    return send(HttpRequest::json("POST", path, body), std::move(done));
}

HttpClient::RequestId HttpClient::put(const QString &path, const QJsonObject &body, Callback<HttpResponse> done)
{
    return send(HttpRequest::json("PUT", path, body), std::move(done));
}

HttpClient::RequestId HttpClient::send(HttpRequest request, Callback<HttpResponse> done)
{
    auto p = std::make_shared<Pending>();
    p->id = m_nextId++;
    p->request = std::move(request);
    p->done = std::move(done);
    // Filed before the first try, because the handlers that start() connects find the request only
    // through this map.
    m_pending.insert(p->id, p);
    // The Local error marks a request that was never sent; onRefreshed() turns it into an
    // unknown-token answer if the refresh fails.
    if (m_refreshing && p->request.authenticated) {
        // A refresh is under way: the old token would only be refused.
        m_waitingForToken.emplace_back(p->id, MatrixError::local(QStringLiteral("token refresh")));
    } else {
        start(*p);
    }
    return p->id;
}

// Makes one try, the first or a repeat. State of the previous try is reset here, so a body cut off
// halfway never runs into the next one.
void HttpClient::start(Pending &p)
{
    const QUrl target = p.redirectedTo.isEmpty() ? url(p.request.path, p.request.query) : p.redirectedTo;
    QNetworkRequest req(target);
    // The token goes only to the homeserver's own origin: a redirect to a content store on another
    // host is requested without it.
    if (p.request.authenticated && !m_accessToken.isEmpty() && sameOrigin(target, m_homeserver))
        req.setRawHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
    p.sentWith = m_accessToken;
    if (!p.request.contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, p.request.contentType);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    p.timedOut = false;
    p.tooLarge = false;
    p.body = QByteArray();
    const RequestId id = p.id;
    p.reply = m_nam->sendCustomRequest(req, p.request.method, p.request.body);
    connect(p.reply, &QNetworkReply::finished, this, [this, id] { onFinished(id); });
    const qint64 limit = p.request.maxResponseBytes;
    QNetworkReply *reply = p.reply;
    // Read as it arrives: the reply's own chunks are freed at once instead of piling up until the
    // end and being copied together.
    connect(p.reply, &QNetworkReply::readyRead, this, [this, id, reply] {
        // Comparing the reply ignores late signals from an earlier try of the same request.
        if (auto it = m_pending.find(id); it != m_pending.end() && (*it)->reply == reply)
            drain(*reply, (*it)->body);
    });
    // The flag must be set before abort(), since onFinished() reads it to report an oversized
    // answer and not a network error. An answer of exactly `limit` bytes passes.
    auto guardSize = [this, id, reply, limit](qint64 received) {
        if (received <= limit)
            return;
        if (auto it = m_pending.find(id); it != m_pending.end() && (*it)->reply == reply) {
            (*it)->tooLarge = true;
            reply->abort();
        }
    };
    // Checks the announced length before the body arrives and reserves the buffer once. An answer
    // without a length is still held to the limit by downloadProgress.
    connect(p.reply, &QNetworkReply::metaDataChanged, this, [this, id, reply, guardSize, limit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return;
        const qint64 announced = length.toLongLong();
        guardSize(announced);
        // Looked up only after guardSize, whose abort may already have finished and removed the
        // request.
        auto it = m_pending.find(id);
        if (announced > 0 && announced <= limit && it != m_pending.end() && (*it)->reply == reply && (*it)->body.isEmpty()) {
            (*it)->body.reserve(qsizetype(announced) + kBodySlack);
            if (announced >= 4 * 1024 * 1024)
                preferHugePages((*it)->body);
        }
    });
    connect(p.reply, &QNetworkReply::downloadProgress, this, [guardSize](qint64 received, qint64) { guardSize(received); });

    p.timer = std::make_unique<QTimer>();
    p.timer->setSingleShot(true);
    connect(p.timer.get(), &QTimer::timeout, this, [this, id] {
        if (auto it = m_pending.find(id); it != m_pending.end() && (*it)->reply) {
            (*it)->timedOut = true;
            (*it)->reply->abort();
        }
    });
    p.timer->start(qMax(1, p.request.timeoutMs));
    if (p.request.timeoutOnStall) {
        // Large uploads may take long; only a connection that stops moving is given up.
        QTimer *deadline = p.timer.get();
        // start() without an argument restarts the same interval, so the timeout counts from the
        // last progress. The timer is the connections' context, so they end when it is destroyed.
        auto moved = [deadline] { deadline->start(); };
        connect(p.reply, &QNetworkReply::uploadProgress, deadline, moved);
        connect(p.reply, &QNetworkReply::downloadProgress, deadline, moved);
    }
}

void HttpClient::onFinished(RequestId id)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // Keeps the entry alive to the end of this method, even after finish() has erased it from the
    // map.
    const std::shared_ptr<Pending> p = *it;
    QNetworkReply *reply = p->reply;
    // With no reply set, a late timeout has nothing to abort and cancel() does not touch this one
    // again.
    p->reply = nullptr;
    if (p->timer)
        p->timer->stop();
    if (!reply)
        return;
    reply->deleteLater();

    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError netError = reply->error();

    // The two flags are checked before the reply's error, because our own abort() also leaves an
    // error there and would pass for a network failure.
    if (p->timedOut) {
        MatrixError e;
        e.kind = MatrixError::Kind::Timeout;
        response.error = e;
        return finish(id, std::move(response));
    }
    if (p->tooLarge) {
        MatrixError e;
        e.kind = MatrixError::Kind::BadResponse;
        e.error = QStringLiteral("answer larger than %1 bytes").arg(p->request.maxResponseBytes);
        response.error = e;
        return finish(id, std::move(response));
    }
    // Transport and protocol failures, even after a status line (a connection dropped mid-body).
    const int code = int(netError);
    // Codes 1 to 199 are connection and proxy errors. A plain 404 has a code above 200 and goes
    // on, so that its body can be read for the Matrix error.
    if (response.status == 0 || (code > 0 && code < 200) || netError == QNetworkReply::ProtocolFailure
        || netError == QNetworkReply::ProtocolUnknownError) {
        MatrixError e;
        e.kind = MatrixError::Kind::Network;
        e.error = reply->errorString();
        response.error = e;
        return finish(id, std::move(response));
    }

    // Picks up what arrived after the last readyRead.
    drain(*reply, p->body);
    response.body = std::exchange(p->body, QByteArray());
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    response.retryAfter = reply->rawHeader("Retry-After");

    if (response.status >= 200 && response.status < 300) {
        if (p->request.expectJson) {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
            // Status and body stay in the response even when it carries this error. A valid array,
            // which is not null, is reported as "not a JSON object".
            if (!doc.isObject()) {
                MatrixError e;
                e.kind = MatrixError::Kind::BadResponse;
                e.httpStatus = response.status;
                e.error = doc.isNull() ? parseError.errorString() : QStringLiteral("not a JSON object");
                response.error = e;
            } else {
                response.json = doc.object();
            }
        }
        return finish(id, std::move(response));
    }

    // After five hops, or when the target is refused, the redirect status falls through and is
    // reported as an ordinary HTTP error.
    if (followsRedirects(p->request) && p->redirects < kMaxRedirects) {
        const QUrl from = p->redirectedTo.isEmpty() ? url(p->request.path, p->request.query) : p->redirectedTo;
        if (const QUrl to = redirectTarget(from, *reply, response.status, m_homeserver); !to.isEmpty()) {
            p->redirectedTo = to;
            ++p->redirects;
            start(*p);
            return;
        }
    }
    MatrixError e = MatrixError::fromHttp(response.status, response.body);
    if (response.status == 429 && p->tries429 < p->request.max429Retries) {
        // The body's own delay comes first, then a Retry-After in seconds, then the doubling
        // default. "Retry-After: 5" waits 5000 ms; 120 would be 120000 and is cut to 30000 below.
        int wait = e.retryAfterMs;
        if (wait < 0) {
            bool ok = false;
            const int seconds = reply->rawHeader("Retry-After").toInt(&ok);
            wait = ok && seconds >= 0 ? seconds * 1000 : kDefault429WaitMs << p->tries429;
        }
        ++p->tries429;
        retryLater(*p, qMin(wait, kMaxRetryWaitMs));
        return;
    }
    // Only the homeserver's own refusal says anything about the token.
    const bool fromHomeserver = p->redirectedTo.isEmpty() || sameOrigin(p->redirectedTo, m_homeserver);
    if (e.isUnknownToken() && p->request.authenticated && fromHomeserver) {
        // Refused a token that was replaced while this try was under way: the new one will do,
        // and a second refresh would only spend the refresh token.
        if (!p->refreshed && !m_refreshing && !m_accessToken.isEmpty() && p->sentWith != m_accessToken) {
            p->refreshed = true;
            start(*p);
            return;
        }
        // A request goes through a refresh at most once; a further refusal ends the session, which
        // keeps a bad token from looping.
        if (m_refresher && !p->refreshed) {
            refreshThenRetry(id, e);
            return;
        }
        if (!m_ended) {
            m_ended = true;
            emit sessionEnded();
        }
    }
    response.error = e;
    finish(id, std::move(response));
}

// The entry stays in m_pending without a reply during the wait, so cancel() still reaches it. A
// try that was redirected is repeated at the redirect's address.
void HttpClient::retryLater(Pending &p, int delayMs)
{
    const RequestId id = p.id;
    qCDebug(lcMatrix) << "rate limited; retrying" << p.request.path << "in" << delayMs << "ms";
    p.timer = std::make_unique<QTimer>();
    p.timer->setSingleShot(true);
    connect(p.timer.get(), &QTimer::timeout, this, [this, id] {
        if (auto it = m_pending.find(id); it != m_pending.end())
            start(**it);
    });
    p.timer->start(qMax(0, delayMs));
}

void HttpClient::refreshThenRetry(RequestId id, const MatrixError &error)
{
    // Queued even while a refresh runs, so several requests refused together cause only one call
    // to the refresher.
    m_waitingForToken.emplace_back(id, error);
    if (m_refreshing)
        return;
    m_refreshing = true;
    m_refresher(Callback<QString>(this, [this](QString token) { onRefreshed(token); }));
}

void HttpClient::onRefreshed(const QString &token)
{
    m_refreshing = false;
    // Taken out of the member before anything is called: callbacks run by finish() may send or
    // cancel requests while the loop goes on.
    auto waiting = std::move(m_waitingForToken);
    m_waitingForToken.clear();
    if (token.isEmpty()) {
        for (auto &[id, error] : waiting) {
            HttpResponse r;
            r.status = error.httpStatus;
            MatrixError e = error;
            // This request was never sent and has no refusal of its own, so it gets the error a
            // server would give for an unknown token.
            if (e.kind == MatrixError::Kind::Local) {
                e = MatrixError::fromHttp(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"Token refresh failed"})");
            }
            r.error = e;
            finish(id, std::move(r));
        }
        if (!m_ended) {
            m_ended = true;
            emit sessionEnded();
        }
        return;
    }
    m_accessToken = token;
    for (auto &[id, error] : waiting) {
        // A request cancelled in the meantime is no longer in the map and is skipped. Setting
        // `refreshed` makes a second refusal final.
        if (auto it = m_pending.find(id); it != m_pending.end()) {
            (*it)->refreshed = true;
            start(**it);
        }
    }
}

void HttpClient::finish(RequestId id, HttpResponse response)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    const std::shared_ptr<Pending> p = *it;
    // Erased before the callback, which may then send or cancel freely, and a second finish() for
    // the same id does nothing.
    m_pending.erase(it);
    if (response.error && response.error->kind != MatrixError::Kind::Cancelled)
        qCDebug(lcMatrix) << p->request.method << p->request.path << "failed:" << response.error->message();
    p->done(std::move(response));
}

// Answers with a Cancelled error before returning, so the callback runs inside this call. An
// unknown or finished id is ignored.
void HttpClient::cancel(RequestId id)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    const std::shared_ptr<Pending> p = *it;
    if (p->reply) {
        // Without the disconnect, abort() would enter onFinished() and report a network error
        // instead of the cancellation.
        p->reply->disconnect(this);
        p->reply->abort();
        p->reply->deleteLater();
        p->reply = nullptr;
    }
    // Also ends a rate-limit wait, so no further try starts.
    p->timer.reset();
    std::erase_if(m_waitingForToken, [id](const auto &w) { return w.first == id; });
    HttpResponse r;
    MatrixError e;
    e.kind = MatrixError::Kind::Cancelled;
    r.error = e;
    finish(id, std::move(r));
}

void HttpClient::cancelAll()
{
    // Works on a copy of the ids, since each cancel() changes the map. Requests sent by the
    // callbacks meanwhile are not in the copy and keep running.
    const QList<RequestId> ids = m_pending.keys();
    for (RequestId id : ids)
        cancel(id);
}

} // namespace quillo::matrix
