/*
 * Looks up users' public profiles over HTTP and keeps the answers in one cache for the whole
 * process. The cache is asked first, and a miss sends a request whose answer is stored before done
 * is called. Entries do not expire, so a changed name or picture is not picked up until the cache
 * is cleared.
 */
#include "client/profiles/RemoteProfiles.h"

#include "client/media/MediaUrls.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

RemoteProfileCache &RemoteProfileCache::instance()
{
    static RemoteProfileCache cache;
    return cache;
}

std::optional<std::optional<RemoteProfile>> RemoteProfileCache::find(const QString &userId) const
{
    const auto it = m_entries.constFind(userId);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

void RemoteProfileCache::store(const QString &userId, std::optional<RemoteProfile> profile)
{
    m_entries.insert(userId, std::move(profile));
}

void getRemoteProfile(
    matrix::Client *client, const QString &userId, matrix::Callback<std::optional<RemoteProfile>> done)
{
    if (!client || userId.isEmpty()) {
        done(std::nullopt);
        return;
    }
    // The outer optional says whether the user was looked up, the inner one whether a profile was
    // found, so a cached failure also ends here, with nullopt.
    if (auto cached = RemoteProfileCache::instance().find(userId)) {
        done(*cached);
        return;
    }
    QPointer<matrix::Client> guard(client);
    // Nothing marks a lookup as under way, so two calls for one user before the first answer both
    // send a request.
    client->http().get(matrix::api::v3({ u"profile"_s, userId }), {},
        matrix::Callback<matrix::HttpResponse>(client, [guard, userId, done](matrix::HttpResponse r) {
            if (!r.ok()) {
                // A stopped client says nothing about the user; only real failures stick.
                if (!r.error->isCancelled())
                    RemoteProfileCache::instance().store(userId, std::nullopt);
                done(std::nullopt);
                return;
            }
            RemoteProfile profile;
            profile.displayName = matrix::json::str(r.json, "displayname"_L1);
            profile.avatarUrl
                = avatarThumbnailUrl(guard.data(), matrix::json::str(r.json, "avatar_url"_L1), 96);
            RemoteProfileCache::instance().store(userId, profile);
            done(profile);
        }));
}

} // namespace quillo::client
