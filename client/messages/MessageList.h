#pragma once

#include "client/messages/MessageRecords.h"

#include <QList>
#include <QString>

namespace quillo::matrix {
class Client;
class Room;
struct RoomEvent;
} // namespace quillo::matrix

namespace quillo::client {

// The shown entries of a room's live timeline, oldest first, local echoes of messages still
// being sent at the end. Empty without a client or for an unknown room. Called after every
// timeline change, so it stays cheap.
QList<MessageItem> listMessages(const matrix::Client *client, const QString &roomId);
// The same at a given time (undecrypted messages turn locked 30 s after their timestamp).
QList<MessageItem> listMessages(const matrix::Client *client, const QString &roomId, qint64 nowMs);

// Whether the message list shows this main-timeline event (a message or a join notice).
bool isShownEvent(const matrix::RoomEvent &event);

} // namespace quillo::client
