#pragma once

#include "matrix/Result.h"
#include "matrix/http/HttpClient.h"

#include <QJsonObject>

#include <optional>

// Plain client-server calls that need no room model. Each answers once through its callback.
namespace quillo::matrix::api {

using JsonDone = Callback<Result<QJsonObject>>;

// The interactive-authentication body of the password stage for the own user.
QJsonObject passwordAuth(const QString &userId, const QString &password);

// GET /account/whoami
void whoami(HttpClient &http, JsonDone done);
// POST /logout
void logout(HttpClient &http, JsonDone done);
// POST the refresh token (no access token) to `path` (ServerSupport::refreshPath()); a server
// that does not know that path is asked once at the other one (v3 of v1.3, or v1 of MSC2918).
// `max429Retries` replaces the HTTP layer's own number of retries of rate-limited answers.
void refresh(HttpClient &http, const QString &refreshToken, const QString &path, JsonDone done,
    std::optional<int> max429Retries = std::nullopt);
// POST /account/deactivate and /account/password with password authentication
void deactivate(HttpClient &http, const QString &userId, const QString &password, bool erase, JsonDone done);
void changePassword(HttpClient &http, const QString &userId, const QString &current, const QString &next,
                    bool logoutDevices, JsonDone done);
// GET and PUT /presence/{userId}/status. A PUT without a status message clears the one the
// server holds, so callers that mean to keep it pass it along. `max429Retries` replaces the HTTP
// layer's own number of retries of rate-limited answers.
void getPresence(HttpClient &http, const QString &userId, JsonDone done);
void setPresence(HttpClient &http, const QString &userId, const QString &presence, const QString &statusMsg,
                 JsonDone done, std::optional<int> max429Retries = std::nullopt);
// GET and PUT /user/{userId}/account_data/{type}
void getAccountData(HttpClient &http, const QString &userId, const QString &type, JsonDone done);
void putAccountData(HttpClient &http, const QString &userId, const QString &type, const QJsonObject &content, JsonDone done);

// POST /createRoom; the answer carries "room_id"
void createRoom(HttpClient &http, const QJsonObject &body, JsonDone done);
// POST /join/{roomIdOrAlias}
void join(HttpClient &http, const QString &roomIdOrAlias, JsonDone done);
void invite(HttpClient &http, const QString &roomId, const QString &userId, JsonDone done);
void leave(HttpClient &http, const QString &roomId, JsonDone done);
// POST /rooms/{roomId}/receipt/{type}/{eventId}; an empty thread id sends an unthreaded receipt
void sendReceipt(HttpClient &http, const QString &roomId, const QString &type, const QString &eventId,
                 const QString &threadId, JsonDone done);
void setTyping(HttpClient &http, const QString &roomId, const QString &userId, bool typing, int timeoutMs, JsonDone done);
void redact(HttpClient &http, const QString &roomId, const QString &eventId, const QString &txnId,
            const QString &reason, JsonDone done);

// Builds "/_matrix/client/v3/<segments>" with each segment encoded.
QString v3(std::initializer_list<QString> segments);

} // namespace quillo::matrix::api
