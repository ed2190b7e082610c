#pragma once

#include "matrix/Async.h"
#include "matrix/http/HttpRequest.h"

#include <QHash>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillo::matrix {

// Client-server API access for one homeserver and one access token.
// Every request ends exactly once through its callback: with the answer, or with a MatrixError
// (HTTP status, transport failure, timeout, cancellation, malformed or oversized answer).
// 429 answers are retried after the server's retry_after_ms. An expired token is refreshed through
// the refresher when one is set, and the request repeated; a token that cannot be renewed ends the
// session (sessionEnded).
class HttpClient : public QObject
{
    Q_OBJECT
public:
    using RequestId = quint64;
    // Gets a fresh access token; answers an empty string when the token cannot be renewed.
    using TokenRefresher = std::function<void(Callback<QString>)>;

    explicit HttpClient(const QUrl &homeserver, QObject *parent = nullptr);
    ~HttpClient() override;

    QUrl homeserver() const { return m_homeserver; }
    QString accessToken() const { return m_accessToken; }
    void setAccessToken(const QString &token);
    void setTokenRefresher(TokenRefresher refresher) { m_refresher = std::move(refresher); }

    RequestId send(HttpRequest request, Callback<HttpResponse> done);
    RequestId get(const QString &path, const QUrlQuery &query, Callback<HttpResponse> done);
    RequestId post(const QString &path, const QJsonObject &body, Callback<HttpResponse> done);
    RequestId put(const QString &path, const QJsonObject &body, Callback<HttpResponse> done);

    // Aborts one request, or everything in flight; their callbacks get a Cancelled error.
    void cancel(RequestId id);
    void cancelAll();
    int inFlight() const { return int(m_pending.size()); }

    // The full address of a path (for media links and logs), without the token.
    QUrl url(const QString &path, const QUrlQuery &query = {}) const;

signals:
    void sessionEnded();

private:
    struct Pending;
    void start(Pending &p);
    void onFinished(RequestId id);
    void finish(RequestId id, HttpResponse response);
    void retryLater(Pending &p, int delayMs);
    void refreshThenRetry(RequestId id, const MatrixError &error);
    void onRefreshed(const QString &token);

    QUrl m_homeserver;
    QString m_accessToken;
    TokenRefresher m_refresher;
    QNetworkAccessManager *m_nam;
    QHash<RequestId, std::shared_ptr<Pending>> m_pending;
    RequestId m_nextId = 1;
    bool m_refreshing = false;
    bool m_ended = false;
    std::vector<std::pair<RequestId, MatrixError>> m_waitingForToken;
};

} // namespace quillo::matrix
