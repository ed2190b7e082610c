#include "client/media/MediaLoad.h"

#include "client/media/MediaCache.h"
#include "client/media/MediaFetch.h"
#include "client/media/MediaUrls.h"
#include "core/Logging.h"
#include "matrix/Client.h"
#include "matrix/crypto/Attachment.h"

#include <QHash>
#include <QRegularExpression>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

bool succeeded(const std::optional<matrix::HttpResponse> &r)
{
    return r && r->ok() && r->status >= 200 && r->status < 300;
}

// Loads in flight by cache key; later callers of the same key wait for the first one's answer.
QHash<QString, QList<matrix::Callback<QString>>> &waiting()
{
    static QHash<QString, QList<matrix::Callback<QString>>> loads;
    return loads;
}

void answerWaiting(const QString &key, const QString &address)
{
    const QList<matrix::Callback<QString>> waiters = waiting().take(key);
    for (const auto &done : waiters)
        done(address);
}

void onLoaded(const QString &key, const std::optional<QJsonObject> &encrypted,
    const std::optional<matrix::HttpResponse> &response)
{
    if (!succeeded(response))
        return answerWaiting(key, {});
    QByteArray bytes = response->body;
    QByteArray contentType = response->contentType;
    if (encrypted) {
        auto plain = matrix::crypto::decryptAttachment(bytes, *encrypted);
        if (!plain) {
            qCWarning(lcChat) << "encrypted attachment refused:" << plain.error();
            return answerWaiting(key, {});
        }
        bytes = std::move(*plain);
        // The server only sees ciphertext; the real type travels in the event, not here.
        contentType.clear();
    }
    answerWaiting(key, MediaCache::instance().store(key, std::move(bytes), std::move(contentType)));
}

// "image/png" from "image/png; charset=x"; anything odd becomes a plain byte stream, so a
// server cannot put arbitrary text into the data URL's header.
QString dataUrlType(const QByteArray &contentType)
{
    static const QRegularExpression re(uR"(^[A-Za-z0-9!#$&^_.+\-]+/[A-Za-z0-9!#$&^_.+\-]+$)"_s);
    const QString type = QString::fromLatin1(contentType.split(';').first()).trimmed().toLower();
    return re.match(type).hasMatch() ? type : u"application/octet-stream"_s;
}

} // namespace

void loadAuthedMedia(matrix::Client *client, const QString &url, matrix::Callback<QString> done)
{
    loadAuthedMedia(client, url, std::nullopt, std::move(done));
}

void loadAuthedMedia(matrix::Client *client, const QString &url, const std::optional<QJsonObject> &encrypted,
    matrix::Callback<QString> done)
{
    if (!client || url.isEmpty())
        return done(QString());
    const QString key = encrypted ? "enc:"_L1 + url : url;
    if (const QString cached = MediaCache::instance().addressFor(key); !cached.isEmpty())
        return done(cached);
    auto &loads = waiting();
    if (const auto it = loads.find(key); it != loads.end()) {
        it->append(std::move(done));
        return;
    }
    loads[key].append(std::move(done));
    MediaFetcher::instance().fetchBytes(client, url, kMaxLoadedMediaBytes,
        [key, encrypted](std::optional<matrix::HttpResponse> r) { onLoaded(key, encrypted, r); });
}

void fetchMediaDataUrl(matrix::Client *client, const QString &url, matrix::Callback<QString> done)
{
    if (!client || url.isEmpty())
        return done(QString());
    MediaFetcher::instance().fetchBytes(
        client, url, kMaxDataUrlBytes, [done](std::optional<matrix::HttpResponse> r) {
            if (!succeeded(r) || r->body.size() > kMaxDataUrlBytes)
                return done(QString());
            done("data:"_L1 + dataUrlType(r->contentType) + ";base64,"_L1
                + QString::fromLatin1(r->body.toBase64()));
        });
}

void fetchAccountAvatarDataUrl(matrix::Client *client, const QString &userId, matrix::Callback<QString> done)
{
    if (!client || userId.isEmpty())
        return done(QString());
    matrix::HttpRequest request = matrix::HttpRequest::get(
        matrix::path({ u"_matrix"_s, u"client"_s, u"v3"_s, u"profile"_s, userId }));
    QPointer<matrix::Client> guard(client);
    MediaFetcher::instance().send(
        client->http(), std::move(request), [guard, done](std::optional<matrix::HttpResponse> r) {
            if (!guard || !succeeded(r))
                return done(QString());
            const QString thumbnail
                = avatarThumbnailUrl(guard, r->json.value("avatar_url"_L1).toString(), 96);
            if (thumbnail.isEmpty())
                return done(QString());
            fetchMediaDataUrl(guard, thumbnail, done);
        });
}

} // namespace quillo::client
