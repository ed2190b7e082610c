/*
 * Picks the event up to which a room or thread counts as read and sends a receipt for it. Both
 * entry points go through sendPrivateReceipt, which adapts the receipt to what the server
 * supports, records it locally and then makes the request. The result comes back through the done
 * callback, with false also covering an unknown room or thread and the lack of an event to name.
 */
#include "client/messages/ReadMarkers.h"

#include "core/Logging.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"

#include <QDateTime>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {
const QString PRIVATE_READ = u"m.read.private"_s;
}

// Walks back from the newest event to the first that has an id and no thread root. The event type
// is not checked, so it need not be a message.
QString lastMainEventId(const matrix::Room &room)
{
    const QList<matrix::RoomEvent> &events = room.timeline().events();
    for (auto it = events.crbegin(); it != events.crend(); ++it)
        if (!it->eventId.isEmpty() && it->threadRootId().isEmpty())
            return it->eventId;
    return {};
}

void sendPrivateReceipt(matrix::Client &client, matrix::Room &room, const QString &eventId,
    const QString &threadId, matrix::Callback<bool> done)
{
    // Servers before private and threaded receipts refuse them; they get a public receipt and an
    // unthreaded one, the forms they know.
    const matrix::ServerSupport &support = client.serverSupport();
    const QString type = support.privateReceipts() ? PRIVATE_READ : u"m.read"_s;
    const QString thread = support.threadedReceipts() ? threadId : QString();
    // Assumed until the server reports it, so the read position only follows real receipts.
    room.receipts().assume(type, thread, client.userId(), { eventId, QDateTime::currentMSecsSinceEpoch() });
    matrix::api::sendReceipt(client.http(), room.id(), type, eventId, thread,
        matrix::api::JsonDone(&client, [done](matrix::Result<QJsonObject> r) { done(r.ok()); }));
}

void markRead(matrix::Client *client, const QString &roomId, matrix::Callback<bool> done)
{
    matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room) {
        done(false);
        return;
    }
    auto failed = [done] {
        qCWarning(lcChat, "markRead: partial failure clearing receipts");
        done(false);
    };
    // Messages on their way come after the timeline; one the server has not accepted yet has no
    // id a receipt could name.
    QString eventId;
    const QList<matrix::LocalEcho> echoes = client->sendQueue().echoes(roomId);
    // Only the last echo counts. If it has no id yet, the call fails without sending anything,
    // even when earlier echoes or timeline events have one.
    if (!echoes.isEmpty()) {
        eventId = echoes.last().eventId;
        if (eventId.isEmpty())
            return failed();
    } else {
        eventId = lastMainEventId(*room);
    }
    if (eventId.isEmpty()) {
        done(false);
        return;
    }
    sendPrivateReceipt(*client, *room, eventId, {}, matrix::Callback<bool>(client, [failed, done](bool ok) {
        if (!ok)
            return failed();
        done(true);
    }));
}

void markThreadRead(
    matrix::Client *client, const QString &roomId, const QString &rootId, matrix::Callback<bool> done)
{
    matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room || !room->relations().thread(rootId)) {
        done(false);
        return;
    }
    // The root itself belongs to the main timeline, so a thread with no usable reply in the
    // timeline gets a receipt for the root under "main".
    QString eventId = rootId;
    QString threadId = u"main"_s;
    const QList<matrix::RoomEvent> &events = room->timeline().events();
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        // The newest reply that is not redacted wins, and the receipt then names the thread. With
        // root A and replies B and C, C being redacted, it is B in thread A.
        if (it->threadRootId() == rootId && !it->eventId.isEmpty() && !it->redacted) {
            eventId = it->eventId;
            threadId = rootId;
            break;
        }
    }
    // Passing the client ties the callback to it, as in markRead; here a failure is logged and its
    // result still handed on.
    sendPrivateReceipt(*client, *room, eventId, threadId, matrix::Callback<bool>(client, [done](bool ok) {
        if (!ok)
            qCWarning(lcChat, "markThreadRead: failed to clear thread receipt");
        done(ok);
    }));
}

} // namespace quillo::client
