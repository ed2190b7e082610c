#include "client/media/LinkPreviews.h"

#include "client/media/MediaFetch.h"
#include "client/media/MediaUrls.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

using Answer = std::optional<LinkPreviewInfo>;

struct Previews {
    enum class Service { Unknown, Supported, Unsupported };
    Service service = Service::Unknown;
    QHash<QString, Answer> answers;
    QHash<QString, QList<matrix::Callback<Answer>>> waiting;
};

Previews &previews()
{
    static Previews state;
    return state;
}

void settle(const QString &url, const Answer &answer)
{
    previews().answers.insert(url, answer);
    const QList<matrix::Callback<Answer>> waiters = previews().waiting.take(url);
    for (const auto &done : waiters)
        done(answer);
}

Answer fromPage(const matrix::Client *client, const QString &url, const QJsonObject &page)
{
    LinkPreviewInfo info;
    info.url = url;
    info.title = json::str(page, "og:title"_L1).trimmed();
    info.description = json::str(page, "og:description"_L1).trimmed();
    info.siteName = json::str(page, "og:site_name"_L1).trimmed();
    const QString image = json::str(page, "og:image"_L1);
    if (image.startsWith("mxc://"_L1))
        info.image = scaledImageUrl(client, image, 600, 600);
    if (info.title.isEmpty() && info.description.isEmpty() && image.isEmpty())
        return std::nullopt;
    return info;
}

} // namespace

void getLinkPreview(matrix::Client *client, const QString &url, matrix::Callback<Answer> done)
{
    Previews &state = previews();
    if (!client || url.isEmpty() || state.service == Previews::Service::Unsupported)
        return done(std::nullopt);
    if (const auto it = state.answers.constFind(url); it != state.answers.cend())
        return done(*it);
    if (const auto it = state.waiting.find(url); it != state.waiting.end()) {
        it->append(std::move(done));
        return;
    }
    state.waiting[url].append(std::move(done));

    QUrl page(url);
    page.setFragment({});
    QUrlQuery query;
    query.addQueryItem(u"url"_s, page.toString(QUrl::FullyEncoded));
    const qint64 minute = QDateTime::currentMSecsSinceEpoch() / 60000 * 60000;
    query.addQueryItem(u"ts"_s, QString::number(minute));
    const QString path = client->serverSupport().authenticatedMedia() ? u"/_matrix/client/v1/media/preview_url"_s
                                                                       : u"/_matrix/media/v3/preview_url"_s;
    QPointer<matrix::Client> guard(client);
    MediaFetcher::instance().send(client->http(), matrix::HttpRequest::get(path, query),
        [guard, url](std::optional<matrix::HttpResponse> r) {
            if (r && r->ok()) {
                previews().service = Previews::Service::Supported;
                return settle(url, fromPage(guard, url, r->json));
            }
            if (r && r->error && (r->error->httpStatus == 404 || r->error->errcode == "M_UNRECOGNIZED"_L1))
                previews().service = Previews::Service::Unsupported;
            settle(url, std::nullopt);
        });
}

void forgetLinkPreviews()
{
    previews().service = Previews::Service::Unknown;
    previews().answers.clear();
}

} // namespace quillo::client
