/*
 * Sends a file's bytes to the homeserver in one POST and turns the answer into a Result holding
 * either the content URI or an error. The MIME type is checked before it becomes the request's
 * content type, and the file name travels in the query. A success status alone is not enough: the
 * answer must also carry an mxc URI.
 */
#include "client/media/MediaUpload.h"

#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QRegularExpression>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

// The type goes into a request header: anything but a plain "type/subtype[; params]" (line
// breaks above all) is sent as unknown bytes.
QByteArray contentTypeOf(const QString &mimeType)
{
    static const QRegularExpression re(
        uR"(^[A-Za-z0-9!#$&^_.+\-]+/[A-Za-z0-9!#$&^_.+\-]+(\s*;[\x20-\x7E]*)?$)"_s);
    // Trimming comes first because the pattern allows no space before the type. What matches is
    // pure ASCII, so toLatin1 loses nothing.
    const QString t = mimeType.trimmed();
    return re.match(t).hasMatch() ? t.toLatin1() : QByteArray("application/octet-stream");
}

} // namespace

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
    // QUrlQuery takes text that is already percent-encoded, so the name is encoded first:
    // "a&b.png" goes in as "a%26b.png" and stays one item.
    if (!fileName.isEmpty())
        req.query.addQueryItem(u"filename"_s, QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
    req.body = bytes;
    req.contentType = contentTypeOf(mimeType);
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
