#pragma once

#include "matrix/http/HttpClient.h"
#include "matrix/sync/SyncResponse.h"
#include "matrix/sync/SyncWorker.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace quillo::matrix {

// The long poll: GET /sync with `since`, one request at a time, each answer read into records on
// the sync worker and handed to the handler (on this thread) before the next request. States as texts: "PREPARED" after the first answer of a run,
// "SYNCING" after later ones, "RECONNECTING" while retrying after a failure, "ERROR" after
// repeated failures, "STOPPED".
// Failures that may heal by waiting (network, timeouts, 429, 5xx, a malformed answer) are retried
// with growing back-off. An answer that waiting will not change (any other 4xx: a refused filter,
// a token no refresh could mend, a forbidden or unknown resource) stops the loop in "ERROR" with
// failure() set and failed() emitted, so that the user is told instead of waiting forever.
class SyncLoop : public QObject
{
    Q_OBJECT
public:
    // Answers false when the batch could not be taken; the same batch is then asked for again.
    using Handler = std::function<bool(SyncResponse &&)>;

    SyncLoop(HttpClient &http, SyncWorker &worker, Handler handler, QObject *parent = nullptr);

    void setFilter(const QJsonObject &filter) { m_filter = filter; }
    void setPollTimeoutMs(int ms) { m_pollTimeoutMs = ms; }
    void setBackoff(int firstMs, int maxMs) { m_backoffFirstMs = firstMs; m_backoffMaxMs = maxMs; }
    // The presence each sync request announces ("online", "unavailable", "offline"); empty leaves
    // it to the server.
    void setPresence(const QString &presence) { m_setPresence = presence; }
    QString presence() const { return m_setPresence; }

    void start(const QString &since);
    void stop();
    bool isRunning() const { return m_running; }
    QString state() const { return m_state; }
    QString since() const { return m_since; }
    int consecutiveFailures() const { return m_failures; }
    // Why the loop stopped for good; empty while it runs or retries (cleared by start()).
    std::optional<MatrixError> failure() const { return m_failure; }

    // Whether waiting could mend this failure.
    static bool isPermanent(const MatrixError &error);

signals:
    void stateChanged(const QString &state);
    void failed(const quillo::matrix::MatrixError &error);

private:
    void request();
    void onAnswer(HttpResponse response);
    void onParsed(quint64 run, SyncResponse &&batch);
    void setState(const QString &state, bool always = false);
    void retryLater(const MatrixError &error);
    // Stops for good with this failure ("ERROR", failure(), failed()).
    void giveUp(const MatrixError &error);

    HttpClient &m_http;
    SyncWorker &m_worker;
    Handler m_handler;
    QJsonObject m_filter;
    QString m_since;
    QString m_setPresence;
    QString m_state = QStringLiteral("STOPPED");
    int m_pollTimeoutMs = 30000;
    int m_backoffFirstMs = 1000;
    int m_backoffMaxMs = 30000;
    int m_failures = 0;
    bool m_running = false;
    bool m_prepared = false;
    HttpClient::RequestId m_inFlight = 0;
    bool m_parsing = false; // an answer is being read on the worker
    quint64 m_run = 0;      // bumped by start() and stop(): answers of an earlier run are void
    QTimer m_retry;
    std::optional<MatrixError> m_failure;
};

} // namespace quillo::matrix
