#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Withdraws my reaction with this key (redacts it) or adds one (an unencrypted m.reaction
// annotation, also in encrypted rooms).
void toggleReaction(matrix::Client *client, const QString &roomId, const QString &eventId, const QString &key,
    matrix::Callback<matrix::VoidResult> done = {});

// My own unredacted reaction event with this key on `eventId`, or an empty string.
QString myReaction(
    const matrix::Client &client, const QString &roomId, const QString &eventId, const QString &key);

} // namespace quillo::client
