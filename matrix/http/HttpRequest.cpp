/*
 * Builds the requests that HttpClient sends; callers encode the path with path() first, since
 * get() and json() copy it unchanged.
 */
#include "matrix/http/HttpRequest.h"

#include <QJsonDocument>
#include <QUrl>

namespace quillo::matrix {

HttpRequest HttpRequest::get(const QString &p, const QUrlQuery &query)
{
    HttpRequest r;
    r.path = p;
    r.query = query;
    return r;
}

HttpRequest HttpRequest::json(const QByteArray &method, const QString &p, const QJsonObject &body)
{
    HttpRequest r;
    r.method = method;
    r.path = p;
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    r.contentType = "application/json";
    return r;
}

QString path(std::initializer_list<QString> segments)
{
    QString out;
    for (const QString &s : segments) {
        out += QLatin1Char('/');
        // An id such as "!a/b" becomes "%21a%2Fb"; the encoded bytes are pure ASCII, so Latin-1
        // loses nothing.
        out += QString::fromLatin1(QUrl::toPercentEncoding(s));
    }
    return out;
}

} // namespace quillo::matrix
