/*
 * Deletes, cancels and retries messages by the id the message list shows, which may be a
 * transaction id or a server id. Each operation first resolves that id to a local echo, and the
 * echo's state decides between acting on the send queue and asking the server.
 */
#include "client/messages/SendControl.h"

#include "matrix/Client.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

const matrix::LocalEcho *findEcho(const matrix::Client &client, const QString &roomId, const QString &id)
{
    if (id.isEmpty())
        return nullptr;
    // An id that matches a transaction of another room answers null without trying the server ids.
    const matrix::LocalEcho *e = client.sendQueue().find(id);
    if (e)
        return e->roomId == roomId ? e : nullptr;
    for (const matrix::LocalEcho &x : client.sendQueue().echoes(roomId))
        if (x.eventId == id)
            return client.sendQueue().find(x.txnId);
    return nullptr;
}

void deleteMessage(matrix::Client *client, const QString &roomId, const QString &eventId,
    matrix::Callback<matrix::VoidResult> done)
{
    if (!client) {
        done(matrix::VoidResult {});
        return;
    }
    // The list may still show the transaction id of a message already sent, while a redaction must
    // name the server's event id.
    QString target = eventId;
    if (const matrix::LocalEcho *echo = findEcho(*client, roomId, eventId)) {
        if (client->sendQueue().cancel(echo->txnId)) {
            done(matrix::VoidResult {});
            return;
        }
        // Too late to cancel and no server id yet: there is nothing a redaction could name.
        if (echo->eventId.isEmpty()) {
            done(matrix::VoidResult::failure(
                matrix::MatrixError::local(u"The message is still being sent."_s)));
            return;
        }
        target = echo->eventId;
    }
    client->redact(roomId, target, {}, std::move(done));
}

void cancelSend(matrix::Client *client, const QString &roomId, const QString &eventId)
{
    if (!client)
        return;
    const matrix::LocalEcho *echo = findEcho(*client, roomId, eventId);
    if (!echo)
        return;
    const QString status = echo->status;
    // Once a request is out the server may already hold the event.
    if (status == "queued"_L1 || status == "not_sent"_L1 || status == "encrypting"_L1)
        client->sendQueue().cancel(echo->txnId);
}

void retrySend(matrix::Client *client, const QString &roomId, const QString &eventId, SendDone done)
{
    const matrix::LocalEcho *echo = client ? findEcho(*client, roomId, eventId) : nullptr;
    if (!echo || echo->status != "not_sent"_L1) {
        done(matrix::Result<QString> {});
        return;
    }
    const QString txnId = echo->txnId;
    // The retry must come before the tracking: the watch checks the echo at once and would answer
    // the old failure if it still read "not_sent".
    client->sendQueue().retry(txnId);
    trackSend(client, txnId, std::move(done));
}

} // namespace quillo::client
