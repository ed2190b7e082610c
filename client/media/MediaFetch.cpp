#include "client/media/MediaFetch.h"

#include "client/media/MediaUrls.h"
#include "matrix/Client.h"

#include <QUrl>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {
constexpr int kMediaTimeoutMs = 120000;
}

std::optional<HomeserverTarget> homeserverTarget(const matrix::Client *client, const QString &url)
{
    const QString base = homeserverBase(client);
    if (base.isEmpty() || url.isEmpty())
        return std::nullopt;
    const QUrl home(base);
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || target.scheme() != home.scheme() || target.host() != home.host()
        || target.port(-1) != home.port(-1) || !target.userInfo().isEmpty() || target.hasFragment())
        return std::nullopt;
    const QString basePath = home.path(QUrl::FullyEncoded);
    const QString path = target.path(QUrl::FullyEncoded);
    if (!path.startsWith(basePath + "/_matrix/"_L1) || path.contains("/../"_L1) || path.contains("/./"_L1))
        return std::nullopt;
    return HomeserverTarget { path.mid(basePath.size()), QUrlQuery(target) };
}

MediaFetcher &MediaFetcher::instance()
{
    static MediaFetcher fetcher;
    return fetcher;
}

void MediaFetcher::send(matrix::HttpClient &http, matrix::HttpRequest request, Done done)
{
    const quint64 id = ++m_next;
    watch(&http);
    m_pending.insert(id, Pending { &http, std::move(done) });
    http.send(std::move(request),
        matrix::Callback<matrix::HttpResponse>(
            this, [this, id](matrix::HttpResponse r) { complete(id, std::move(r)); }));
}

void MediaFetcher::fetchBytes(matrix::Client *client, const QString &url, qint64 maxBytes, Done done)
{
    const auto target = homeserverTarget(client, url);
    if (!target) {
        done(std::nullopt);
        return;
    }
    matrix::HttpRequest request = matrix::HttpRequest::get(target->path, target->query);
    request.expectJson = false;
    request.maxResponseBytes = maxBytes;
    request.timeoutMs = kMediaTimeoutMs;
    send(client->http(), std::move(request), std::move(done));
}

void MediaFetcher::complete(quint64 id, std::optional<matrix::HttpResponse> response)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    Done done = std::move(it->done);
    m_pending.erase(it);
    done(std::move(response));
}

void MediaFetcher::watch(QObject *http)
{
    if (m_watched.contains(http))
        return;
    m_watched.insert(http);
    connect(http, &QObject::destroyed, this, [this, http] {
        m_watched.remove(http);
        QList<quint64> gone;
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
            if (it->http == http)
                gone << it.key();
        for (quint64 id : gone)
            complete(id, std::nullopt);
    });
}

} // namespace quillo::client
