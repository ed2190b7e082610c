#pragma once

#include "client/messages/MessageRecords.h"

#include <QList>
#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// The shown entries of a room's live timeline, oldest first, local echoes of messages still
// being sent at the end. Empty without a client or for an unknown room. Called after every
// timeline change, so it stays cheap.
QList<MessageItem> listMessages(const matrix::Client *client, const QString &roomId);

} // namespace quillo::client
