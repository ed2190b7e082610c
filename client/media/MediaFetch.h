#pragma once

#include "matrix/http/HttpRequest.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

namespace quillo::matrix {
class Client;
class HttpClient;
} // namespace quillo::matrix

namespace quillo::client {

struct HomeserverTarget {
    QString path; // percent-encoded, from the root of the homeserver address
    QUrlQuery query;
};

// The part of a full address below the client's homeserver, for addresses of the homeserver's
// own client-server API only: the access token must never travel to another host.
std::optional<HomeserverTarget> homeserverTarget(const matrix::Client *client, const QString &url);

// Sends media requests through a client's HttpClient and guarantees an answer: a client that
// goes away while a request is in flight answers nothing, which would leave a waiter forever.
class MediaFetcher : public QObject {
    Q_OBJECT
public:
    // Absent when the request never got an answer (client gone, address refused).
    using Done = std::function<void(std::optional<matrix::HttpResponse>)>;

    static MediaFetcher &instance();

    void send(matrix::HttpClient &http, matrix::HttpRequest request, Done done);
    // A GET of a full homeserver address answering raw bytes of at most `maxBytes`.
    void fetchBytes(matrix::Client *client, const QString &url, qint64 maxBytes, Done done);

private:
    struct Pending {
        QObject *http = nullptr;
        Done done;
    };
    void complete(quint64 id, std::optional<matrix::HttpResponse> response);
    void watch(QObject *http);

    QHash<quint64, Pending> m_pending;
    QSet<QObject *> m_watched;
    quint64 m_next = 0;
};

} // namespace quillo::client
