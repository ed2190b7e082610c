#pragma once

#include "matrix/Async.h"

#include <QJsonObject>
#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// The "m.room.message" content for what the user wrote in a room: `msgtype` "m.text", `body` the
// text as given, and when anything was formatted or linked `format` and `formatted_body`; people
// mentioned who are joined members are listed in `m.mentions`. Never fails. Answers at once
// unless a user id outside the room needs its profile looked up; a failed lookup labels the
// pill with the id. Without a client the content has `body` only.
void buildMessageContent(
    matrix::Client *client, const QString &roomId, const QString &text, matrix::Callback<QJsonObject> done);

} // namespace quillo::client
