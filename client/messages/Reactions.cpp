#include "client/messages/Reactions.h"

#include "client/messages/SendTracker.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

QString myReaction(
    const matrix::Client &client, const QString &roomId, const QString &eventId, const QString &key)
{
    const matrix::Room *room = client.room(roomId);
    if (!room)
        return {};
    // Redacted reactions are gone from the aggregation already.
    for (const matrix::Reaction &r : room->relations().reactions(eventId)) {
        const qsizetype i = r.senders.indexOf(client.userId());
        if (r.key == key && i >= 0)
            return r.eventIds.value(i);
    }
    return {};
}

namespace {

// A reaction of mine to the same target and key that has not gone out yet.
QString pendingReaction(
    const matrix::Client &client, const QString &roomId, const QString &eventId, const QString &key)
{
    for (const matrix::LocalEcho &e : client.sendQueue().echoes(roomId)) {
        if (e.type != "m.reaction"_L1 || e.status == "sent"_L1)
            continue;
        const QJsonObject rel = matrix::json::obj(e.content, "m.relates_to"_L1);
        if (matrix::json::str(rel, "event_id"_L1) == eventId && matrix::json::str(rel, "key"_L1) == key)
            return e.txnId;
    }
    return {};
}

} // namespace

void toggleReaction(matrix::Client *client, const QString &roomId, const QString &eventId, const QString &key,
    matrix::Callback<matrix::VoidResult> done)
{
    if (!client) {
        done(matrix::VoidResult {});
        return;
    }
    if (const QString mine = myReaction(*client, roomId, eventId, key); !mine.isEmpty()) {
        client->redact(roomId, mine, {}, std::move(done));
        return;
    }
    // Clicked again before it went out: take it back rather than send a second one.
    if (const QString txn = pendingReaction(*client, roomId, eventId, key);
        !txn.isEmpty() && client->sendQueue().cancel(txn)) {
        done(matrix::VoidResult {});
        return;
    }
    const QJsonObject content { { u"m.relates_to"_s,
        QJsonObject {
            { u"rel_type"_s, u"m.annotation"_s }, { u"event_id"_s, eventId }, { u"key"_s, key } } } };
    queueAndTrack(
        client, roomId, u"m.reaction"_s, content, SendDone(client, [done](matrix::Result<QString> r) {
            done(r.ok() ? matrix::VoidResult {} : matrix::VoidResult::failure(*r.error));
        }));
}

} // namespace quillo::client
