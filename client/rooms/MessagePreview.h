#pragma once

#include <QString>

namespace quillo::matrix {
class Room;
}

namespace quillo::client {

// The one-line preview of a room's newest message that has text: "You: …", the sender's first
// name and ": " (not in a DM), or the text alone; "" when no message yields text.
QString lastMessagePreview(const matrix::Room &room, bool isDirect);

// The text of one message content without prefix: a placeholder for media, else the body
// without its reply quote, reduced to plain text.
QString messagePreviewText(const QString &msgtype, const QString &body);

} // namespace quillo::client
