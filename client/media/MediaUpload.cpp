#include "client/media/MediaUpload.h"

#include "matrix/Client.h"
#include "matrix/http/Json.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

void uploadMedia(matrix::Client *client, const QByteArray &bytes, const QString &fileName,
    const QString &mimeType, matrix::Callback<matrix::Result<QString>> done, int stallMs)
{
    using R = matrix::Result<QString>;
    if (!client) {
        done(R::failure(matrix::MatrixError::local(u"Not connected"_s)));
        return;
    }
    matrix::HttpRequest req;
    req.method = "POST";
    req.path = u"/_matrix/media/v3/upload"_s;
    if (!fileName.isEmpty())
        req.query.addQueryItem(u"filename"_s, QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
    req.body = bytes;
    req.contentType
        = mimeType.trimmed().isEmpty() ? QByteArray("application/octet-stream") : mimeType.trimmed().toUtf8();
    req.timeoutMs = stallMs;
    req.timeoutOnStall = true;
    client->http().send(
        std::move(req), matrix::Callback<matrix::HttpResponse>(client, [done](matrix::HttpResponse r) {
            if (!r.ok()) {
                done(R::failure(*r.error));
                return;
            }
            const QString uri = matrix::json::str(r.json, "content_uri"_L1);
            if (!uri.startsWith("mxc://"_L1)) {
                matrix::MatrixError e;
                e.kind = matrix::MatrixError::Kind::BadResponse;
                e.httpStatus = r.status;
                e.error = u"upload answered no content URI"_s;
                done(R::failure(e));
                return;
            }
            done(R { uri, {} });
        }));
}

} // namespace quillo::client
