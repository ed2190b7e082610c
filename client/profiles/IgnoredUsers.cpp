/*
 * Reads and changes the ignore list held in the client's account data. A change edits a copy of
 * the cached content and uploads it whole; the cached content is replaced only after the server
 * has accepted the upload, so a failed change leaves the local list as it was.
 */
#include "client/profiles/IgnoredUsers.h"

#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

namespace quillo::client {

using namespace Qt::StringLiterals;
using matrix::VoidResult;

bool isUserIgnored(const matrix::Client *client, const QString &userId)
{
    if (!client || userId.isEmpty())
        return false;
    const QJsonObject list = client->accountData(QLatin1String(IGNORED_USERS_TYPE));
    return matrix::json::obj(list, "ignored_users"_L1).contains(userId);
}

void setUserIgnored(
    matrix::Client *client, const QString &userId, bool ignored, matrix::Callback<VoidResult> done)
{
    if (!client || client->userId().isEmpty() || userId.isEmpty()) {
        done(VoidResult {});
        return;
    }
    // The upload carries the complete content, so the edit starts from the cached one; otherwise
    // other fields beside ignored_users would be lost.
    QJsonObject content = client->accountData(QLatin1String(IGNORED_USERS_TYPE));
    QJsonObject users = matrix::json::obj(content, "ignored_users"_L1);
    // Users are keys of an object: ignoring someone twice leaves one entry, and removing an absent
    // user changes nothing, though the request is still sent.
    if (ignored)
        users.insert(userId, QJsonObject {});
    else
        users.remove(userId);
    content.insert(u"ignored_users"_s, users);
    matrix::api::putAccountData(client->http(), client->userId(), QLatin1String(IGNORED_USERS_TYPE), content,
        matrix::Callback<matrix::Result<QJsonObject>>(
            client, [client, content, done](matrix::Result<QJsonObject> r) {
                if (!r.ok()) {
                    done(VoidResult::failure(*r.error));
                    return;
                }
                // The next change builds on this one even before the sync brings it back.
                client->setAccountData(QLatin1String(IGNORED_USERS_TYPE), content);
                done(VoidResult {});
            }));
}

} // namespace quillo::client
