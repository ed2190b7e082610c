#pragma once

#include "matrix/http/MatrixError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace quillo::matrix {

// One client-server API call. The path is already percent-encoded per segment (see path()).
struct HttpRequest
{
    QByteArray method = "GET";
    QString path;
    QUrlQuery query;
    QByteArray body;
    QByteArray contentType;
    bool authenticated = true;
    bool expectJson = true;      // parse the success body as a JSON object
    int timeoutMs = 30000;       // whole request, from send to last byte
    bool timeoutOnStall = false; // timeoutMs counts from the last byte sent or received instead
    int max429Retries = 4;       // honours retry_after_ms between tries
    qint64 maxResponseBytes = 64LL * 1024 * 1024;

    static HttpRequest get(const QString &path, const QUrlQuery &query = {});
    static HttpRequest json(const QByteArray &method, const QString &path, const QJsonObject &body);
};

struct HttpResponse
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray retryAfter; // the Retry-After header, when the server sent one
    QJsonObject json; // the parsed body when the request expected JSON
    std::optional<MatrixError> error;

    bool ok() const { return !error.has_value(); }
};

// Builds "/_matrix/client/v3/rooms/{id}/..." from raw segments, percent-encoding each one so
// that ids with "/", "?" or "#" cannot change the request's path.
QString path(std::initializer_list<QString> segments);

} // namespace quillo::matrix
