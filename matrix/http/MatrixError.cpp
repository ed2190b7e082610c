/*
 * Turns failures into MatrixError values, and those into retry decisions and display text.
 * fromHttp() always records the status, then adds what a Matrix error body offers; local() carries
 * just a text. isTransient() and message() switch on kind, so the other fields count only as far
 * as that kind uses them.
 */
#include "matrix/http/MatrixError.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace quillo::matrix {

MatrixError MatrixError::local(const QString &text)
{
    MatrixError e;
    e.kind = Kind::Local;
    e.error = text;
    return e;
}

MatrixError MatrixError::fromHttp(int status, const QByteArray &body)
{
    MatrixError e;
    e.kind = Kind::Http;
    e.httpStatus = status;
    // Error bodies are small; anything big is not a Matrix error object.
    if (body.size() <= 64 * 1024) {
        // A body that is no JSON object, such as a proxy's HTML page, leaves errcode and error
        // empty; message() then gives "HTTP error (HTTP 502)".
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (doc.isObject()) {
            e.body = doc.object();
            const QJsonValue code = e.body.value(QLatin1String("errcode"));
            const QJsonValue text = e.body.value(QLatin1String("error"));
            const QJsonValue retry = e.body.value(QLatin1String("retry_after_ms"));
            if (code.isString())
                e.errcode = code.toString();
            if (text.isString())
                e.error = text.toString();
            // Capped at one hour, 3600000 ms, so that a huge number still fits an int; a negative
            // or non-numeric value leaves -1.
            if (retry.isDouble() && retry.toDouble() >= 0)
                e.retryAfterMs = int(qMin(retry.toDouble(), 3600.0 * 1000));
        }
    }
    return e;
}

bool MatrixError::isTransient() const
{
    switch (kind) {
    case Kind::Network:
    case Kind::Timeout:
        return true;
    case Kind::Http:
        return httpStatus == 429 || httpStatus >= 500;
    default:
        return false;
    }
}

QString MatrixError::message() const
{
    switch (kind) {
    case Kind::Http: {
        QString text = errcode.isEmpty() ? QStringLiteral("HTTP error") : errcode;
        if (!error.isEmpty())
            text += QStringLiteral(": ") + error;
        return text + QStringLiteral(" (HTTP %1)").arg(httpStatus);
    }
    case Kind::Network:
        return QStringLiteral("Network error: ") + error;
    case Kind::Timeout:
        return QStringLiteral("Request timed out");
    case Kind::Cancelled:
        return QStringLiteral("Request cancelled");
    case Kind::BadResponse:
        return QStringLiteral("Bad response from server: ") + error;
    case Kind::Local:
        return error;
    }
    return error;
}

} // namespace quillo::matrix
