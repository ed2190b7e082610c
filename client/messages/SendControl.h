#pragma once

#include "client/messages/SendTracker.h"

#include <QString>

namespace quillo::matrix {
class Client;
struct LocalEcho;
} // namespace quillo::matrix

namespace quillo::client {

// Redacts a message without a reason; it leaves the list at once and comes back if the server
// refuses. A message that never reached the server is dropped from the queue instead.
void deleteMessage(matrix::Client *client, const QString &roomId, const QString &eventId,
    matrix::Callback<matrix::VoidResult> done = {});

// Drops a message still on its way (queued, failed or encrypting) by the id the message list
// shows for it; in any other state, or for an unknown id, nothing happens.
void cancelSend(matrix::Client *client, const QString &roomId, const QString &eventId);

// Sends a failed message again with the same transaction id, so the server stores it once.
// Does nothing (and answers an empty id) when there is no such failed message.
void retrySend(matrix::Client *client, const QString &roomId, const QString &eventId, SendDone done = {});

// The local echo the message list shows under `id` (its transaction id, or the server's id
// once sent); null when there is none.
const matrix::LocalEcho *findEcho(const matrix::Client &client, const QString &roomId, const QString &id);

} // namespace quillo::client
