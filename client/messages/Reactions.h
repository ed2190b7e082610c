#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Withdraws my reaction with this key or adds one (an unencrypted m.reaction annotation, also in
// encrypted rooms). A reaction still on its way counts as mine: withdrawing it cancels it while
// it waits, else redacts it once the server has it; it is never sent twice.
void toggleReaction(matrix::Client *client, const QString &roomId, const QString &eventId, const QString &key,
    matrix::Callback<matrix::VoidResult> done = {});

// My own unredacted reaction event with this key on `eventId`, or an empty string.
QString myReaction(
    const matrix::Client &client, const QString &roomId, const QString &eventId, const QString &key);

// Whether the pending reaction with this transaction id was taken back (it is redacted once sent).
bool reactionWithdrawn(const matrix::Client &client, const QString &txnId);
// Whether my reaction event was taken back before the server's copy came through sync (its
// redaction may come later than the copy).
bool reactionEventWithdrawn(const matrix::Client &client, const QString &eventId);

} // namespace quillo::client
