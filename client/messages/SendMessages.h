#pragma once

#include "client/messages/SendTracker.h"

#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Text messages. Each builds its content from the text through the message formatter, queues
// it (the echo shows at once as "sending") and answers the server's event id, or the server's
// error while the echo stays as "failed". Without a client nothing is sent and `done` answers
// an empty id.
void sendMessage(matrix::Client *client, const QString &roomId, const QString &text, SendDone done = {});
// A reply without fallback: the body does not quote the replied-to message.
void sendReply(matrix::Client *client, const QString &roomId, const QString &replyToId, const QString &text,
    SendDone done = {});
// A thread message, also answering the newest sent reply of the thread (the root when none).
void sendThreadMessage(matrix::Client *client, const QString &roomId, const QString &rootId,
    const QString &text, SendDone done = {});
// A replacement of `eventId` with the new text.
void editMessage(matrix::Client *client, const QString &roomId, const QString &eventId, const QString &text,
    SendDone done = {});

// The `m.relates_to` of a thread message: the root, and the reply it continues.
QJsonObject threadRelation(const matrix::Client &client, const QString &roomId, const QString &rootId);
// The event content of an edit, from the formatter's content for the new text. `mentionedBefore`:
// the users the edited message mentions so far; only the others are mentioned at the top level.
QJsonObject editContent(const QJsonObject &newContent, const QString &newText, const QString &eventId,
    const QStringList &mentionedBefore);
// The users a message mentions in its latest version (its latest edit's content).
QStringList mentionedUsers(const matrix::Client *client, const QString &roomId, const QString &eventId);

} // namespace quillo::client
