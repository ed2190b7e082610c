/*
 * Finds users for a typed term. A term shaped like a complete user id first has its profile read,
 * and the resulting entry is passed on as the start of the list; other terms start with an empty
 * list. Both paths end in the directory search, which appends its matches, drops repeats and our
 * own account, and calls the callback.
 */
#include "client/profiles/UserSearch.h"

#include "client/media/MediaUrls.h"
#include "client/profiles/RemoteProfiles.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace quillo::client {

using namespace Qt::StringLiterals;
using Results = QList<UserSearchResult>;

namespace {

void searchDirectory(
    QPointer<matrix::Client> client, const QString &term, Results results, matrix::Callback<Results> done)
{
    if (!client)
        return;
    const QJsonObject body { { u"search_term"_s, term }, { u"limit"_s, USER_SEARCH_LIMIT } };
    client->http().post(matrix::api::v3({ u"user_directory"_s, u"search"_s }), body,
        matrix::Callback<matrix::HttpResponse>(
            client, [client, results, done](matrix::HttpResponse r) mutable {
                if (r.ok()) {
                    for (const QJsonValue &v : matrix::json::arr(r.json, "results"_L1)) {
                        const QJsonObject hit = v.toObject();
                        const QString id = matrix::json::str(hit, "user_id"_L1);
                        // The list already holds the typed id, if there was one, and the earlier
                        // hits. A repeat is skipped, so the first entry for a user keeps its place
                        // and its data.
                        if (id.isEmpty()
                            || std::any_of(results.cbegin(), results.cend(),
                                [&id](const UserSearchResult &x) { return x.userId == id; }))
                            continue;
                        const QString name = matrix::json::str(hit, "display_name"_L1);
                        results.append({ id, name.isEmpty() ? id : name,
                            avatarThumbnailUrl(client.data(), matrix::json::str(hit, "avatar_url"_L1), 96) });
                    }
                }
                const QString me = client ? client->userId() : QString();
                // Runs after a failed request too, and also removes the typed id when it is our
                // own. If the client is gone, `me` is empty and matches nothing, as entries have
                // non-empty ids.
                results.removeIf([&me](const UserSearchResult &x) { return x.userId == me; });
                done(results);
            }));
}

} // namespace

bool looksLikeFullUserId(const QString &term)
{
    // "@ada:example.org" matches and so does "@ada:example.org:8448", but "@ada:localhost" has no
    // dot after the colon and goes to the directory alone.
    static const QRegularExpression re(uR"(^@[^:\s]+:[^\s.]*\.[^\s]*$)"_s);
    return re.match(term).hasMatch();
}

void searchUsers(matrix::Client *client, const QString &term, matrix::Callback<Results> done)
{
    const QString trimmed = term.trimmed();
    if (!client || trimmed.isEmpty()) {
        done({});
        return;
    }
    QPointer<matrix::Client> guard(client);
    if (!looksLikeFullUserId(trimmed)) {
        searchDirectory(guard, trimmed, {}, std::move(done));
        return;
    }
    getRemoteProfile(client, trimmed,
        matrix::Callback<std::optional<RemoteProfile>>(
            client, [guard, trimmed, done](std::optional<RemoteProfile> p) {
                // The id serves as the name until the profile supplies one, so a user whose
                // profile could not be read is still offered.
                UserSearchResult first { trimmed, trimmed, {} };
                if (p) {
                    if (!p->displayName.isEmpty())
                        first.displayName = p->displayName;
                    first.avatarUrl = p->avatarUrl;
                }
                searchDirectory(guard, trimmed, { first }, done);
            }));
}

} // namespace quillo::client
