#pragma once

#include "matrix/Async.h"

#include <QString>

namespace quillo::matrix {
class Client;
class Room;
} // namespace quillo::matrix

namespace quillo::client {

// Marks the room read up to its last event with an unthreaded private receipt, recorded
// locally at once. Never fails: a failure, or a last entry still being sent, is logged.
// `done` (for tests and tools) answers whether a receipt went out and was accepted.
void markRead(matrix::Client *client, const QString &roomId, matrix::Callback<bool> done = {});

// Marks a thread read up to its newest loaded reply (else its root) with a threaded private
// receipt. Nothing happens when the client has no such thread; failures are logged.
void markThreadRead(
    matrix::Client *client, const QString &roomId, const QString &rootId, matrix::Callback<bool> done = {});

// Sends an m.read.private receipt (threadId empty: unthreaded) and records it locally at once.
void sendPrivateReceipt(matrix::Client &client, matrix::Room &room, const QString &eventId,
    const QString &threadId, matrix::Callback<bool> done);

// The newest event of the main timeline (thread replies live in their threads), or null.
QString lastMainEventId(const matrix::Room &room);

} // namespace quillo::client
