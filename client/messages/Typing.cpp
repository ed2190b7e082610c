/*
 * Sends my typing state to a room and reduces the server's JSON answer to plain success or
 * failure.
 */
#include "client/messages/Typing.h"

#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"

namespace quillo::client {

void sendTyping(
    matrix::Client *client, const QString &roomId, bool typing, matrix::Callback<matrix::VoidResult> done)
{
    if (!client) {
        done(matrix::VoidResult {});
        return;
    }
    matrix::api::setTyping(client->http(), roomId, client->userId(), typing, TYPING_TIMEOUT_MS,
        matrix::api::JsonDone(client, [done](matrix::Result<QJsonObject> r) {
            // The error is read only when the request failed, as a success carries none to
            // dereference.
            done(r.ok() ? matrix::VoidResult {} : matrix::VoidResult::failure(*r.error));
        }));
}

} // namespace quillo::client
