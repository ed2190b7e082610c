#pragma once

#include <QJsonObject>
#include <QString>

namespace quillo::matrix {

// A failed request or operation. For a homeserver reply it carries the Matrix error code, the
// server's text and the HTTP status; message() always contains the error code when there is one,
// because callers recognise missing rights by "M_FORBIDDEN" or "403" in it.
struct MatrixError
{
    enum class Kind {
        Http,        // the server answered with a non-success status
        Network,     // connection refused, dropped, TLS failure
        Timeout,     // no complete answer in time
        Cancelled,   // aborted by the owner (client stopped)
        BadResponse, // the answer was not the JSON we expect, or too large
        Local,       // failed before any request (for example "Not connected")
    };

    Kind kind = Kind::Local;
    int httpStatus = 0;
    QString errcode;
    QString error;
    int retryAfterMs = -1; // from a 429 answer; -1 when not given
    QJsonObject body;      // the full error body (UIA flows, soft_logout, ...)

    static MatrixError local(const QString &text);
    static MatrixError fromHttp(int status, const QByteArray &body);

    bool isCancelled() const { return kind == Kind::Cancelled; }
    // Worth trying again later: transport trouble, 429 and 5xx.
    bool isTransient() const;
    // The server no longer accepts our access token.
    bool isUnknownToken() const { return httpStatus == 401 && errcode == QLatin1String("M_UNKNOWN_TOKEN"); }

    // "M_FORBIDDEN: You are not invited (HTTP 403)", "Network error: ...", or the local text.
    QString message() const;
};

} // namespace quillo::matrix
