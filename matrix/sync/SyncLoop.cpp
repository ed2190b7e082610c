#include "matrix/sync/SyncLoop.h"

#include "core/Logging.h"

#include <QJsonDocument>
#include <QRandomGenerator>

namespace quillo::matrix {

using namespace Qt::StringLiterals;

namespace {
// The first request of a run that resumes from a token. Not 0: servers keep answers to
// `timeout=0` requests in a response cache (the reference server for two minutes, keyed by the
// token), so a restart soon after a run that saw no news would be handed that old, empty answer
// and report itself up to date while an invitation or a message waits. A wait of 1 ms makes the
// server look for news now, answers at once when there are some, and an empty answer is not cached.
constexpr int kCatchUpTimeoutMs = 1;
} // namespace

SyncLoop::SyncLoop(HttpClient &http, SyncWorker &worker, Handler handler, QObject *parent)
    : QObject(parent), m_http(http), m_worker(worker), m_handler(std::move(handler))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SyncLoop::request);
}

void SyncLoop::start(const QString &since)
{
    stop();
    m_since = since;
    m_running = true;
    m_prepared = false;
    m_failures = 0;
    m_failure.reset();
    request();
}

void SyncLoop::stop()
{
    m_running = false;
    m_parsing = false;
    ++m_run;
    m_retry.stop();
    if (m_inFlight) {
        const auto id = m_inFlight;
        m_inFlight = 0;
        m_http.cancel(id);
    }
    setState(u"STOPPED"_s);
}

void SyncLoop::request()
{
    if (!m_running || m_inFlight || m_parsing)
        return;
    QUrlQuery query;
    query.addQueryItem(u"filter"_s, QString::fromUtf8(QJsonDocument(m_filter).toJson(QJsonDocument::Compact)));
    // The first request of a run answers at once; later ones wait for news. Retries answer at
    // once too (a cached answer to a retried request is welcome there).
    int pollMs = m_prepared && m_failures == 0 ? m_pollTimeoutMs : 0;
    if (!m_prepared && m_failures == 0 && !m_since.isEmpty())
        pollMs = kCatchUpTimeoutMs;
    query.addQueryItem(u"timeout"_s, QString::number(pollMs));
    if (!m_since.isEmpty())
        query.addQueryItem(u"since"_s, m_since);
    if (!m_setPresence.isEmpty())
        query.addQueryItem(u"set_presence"_s, m_setPresence);
    HttpRequest req = HttpRequest::get(u"/_matrix/client/v3/sync"_s, query);
    req.timeoutMs = pollMs + (m_since.isEmpty() ? 180000 : 60000);
    req.maxResponseBytes = 512LL * 1024 * 1024;
    req.expectJson = false; // read from the bytes below, without a QJsonObject of the whole answer
    m_inFlight = m_http.send(req, Callback<HttpResponse>(this, [this](HttpResponse r) { onAnswer(std::move(r)); }));
}

void SyncLoop::onAnswer(HttpResponse response)
{
    m_inFlight = 0;
    if (!m_running)
        return;
    if (!response.ok()) {
        if (response.error->isCancelled())
            return;
        if (isPermanent(*response.error))
            return giveUp(*response.error);
        retryLater(*response.error);
        return;
    }
    m_parsing = true;
    const quint64 run = m_run;
    m_worker.parse(std::move(response.body),
                   Callback<SyncResponse>(this, [this, run](SyncResponse batch) { onParsed(run, std::move(batch)); }));
}

void SyncLoop::onParsed(quint64 run, SyncResponse &&batch)
{
    if (run != m_run || !m_running)
        return;
    m_parsing = false;
    if (batch.nextBatch.isEmpty()) {
        MatrixError e;
        e.kind = MatrixError::Kind::BadResponse;
        e.error = u"sync answer without next_batch"_s;
        retryLater(e);
        return;
    }
    const QString next = batch.nextBatch;
    if (!m_handler(std::move(batch))) {
        MatrixError e = MatrixError::local(u"sync batch not applied"_s);
        retryLater(e);
        return;
    }
    if (!m_running) // the handler stopped us
        return;
    m_since = next;
    m_failures = 0;
    // Reported after every batch, like a heartbeat, even when the text stays "SYNCING".
    m_prepared ? setState(u"SYNCING"_s, true) : setState(u"PREPARED"_s, true);
    m_prepared = true;
    request();
}

bool SyncLoop::isPermanent(const MatrixError &error)
{
    // 408 is the server giving up on a slow request: worth another try.
    return error.kind == MatrixError::Kind::Http && error.httpStatus >= 400 && error.httpStatus < 500
        && error.httpStatus != 408 && error.httpStatus != 429;
}

void SyncLoop::giveUp(const MatrixError &error)
{
    qCWarning(lcSync) << "sync stopped:" << error.message();
    m_running = false;
    m_retry.stop();
    m_failure = error;
    setState(u"ERROR"_s, true);
    emit failed(error);
}

void SyncLoop::retryLater(const MatrixError &error)
{
    ++m_failures;
    // One failure of a running sync is a reconnect; a streak is an error.
    setState(m_failures >= 3 ? u"ERROR"_s : u"RECONNECTING"_s);
    qint64 wait = qint64(m_backoffFirstMs) << qMin(m_failures - 1, 16);
    wait = qMin<qint64>(wait, m_backoffMaxMs);
    if (error.retryAfterMs > 0)
        wait = qMax<qint64>(wait, qMin(error.retryAfterMs, m_backoffMaxMs));
    // A little spread so that many clients do not come back at the same instant.
    wait += QRandomGenerator::global()->bounded(qMax<qint64>(1, wait / 5));
    qCInfo(lcSync) << "sync failed:" << error.message() << "- retrying in" << wait << "ms";
    m_retry.start(int(wait));
}

void SyncLoop::setState(const QString &state, bool always)
{
    if (state == m_state && !always)
        return;
    m_state = state;
    emit stateChanged(state);
}

} // namespace quillo::matrix
