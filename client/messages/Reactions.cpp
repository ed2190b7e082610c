/*
 * Decides what a click on a reaction does by looking first at reactions the room has aggregated,
 * then at echoes in the send queue, and only then queueing a new one. A reaction that can no
 * longer be cancelled is noted in a list attached to the client and redacted when its event id is
 * known. The lookups here skip whatever that list names, so a withdrawn reaction stops counting as
 * mine before the server confirms it.
 */
#include "client/messages/Reactions.h"

#include "client/messages/SendTracker.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QPointer>
#include <QSet>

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
        // Senders and event ids run in parallel, so my position among the senders gives my event's
        // id.
        const qsizetype i = r.senders.indexOf(client.userId());
        if (r.key == key && i >= 0 && !reactionEventWithdrawn(client, r.eventIds.value(i)))
            return r.eventIds.value(i);
    }
    return {};
}

namespace {

// My reaction to the same target and key that the server has not shown back yet.
const matrix::LocalEcho *pendingReaction(
    const matrix::Client &client, const QString &roomId, const QString &eventId, const QString &key)
{
    for (const matrix::LocalEcho &e : client.sendQueue().echoes(roomId)) {
        // Skipping withdrawn echoes lets a further click start afresh: the first click queues a
        // reaction, the second withdraws it on the wire, the third queues a new one instead of
        // finding the old.
        if (e.type != "m.reaction"_L1 || e.status == "cancelled"_L1 || reactionWithdrawn(client, e.txnId))
            continue;
        const QJsonObject rel = matrix::json::obj(e.content, "m.relates_to"_L1);
        // The queue is asked for the echo again, so the returned pointer does not depend on the
        // list being looped over.
        if (matrix::json::str(rel, "event_id"_L1) == eventId && matrix::json::str(rel, "key"_L1) == key)
            return client.sendQueue().find(e.txnId);
    }
    return nullptr;
}

// Pending reactions taken back after they left: a child of the client, so it goes with the account.
class Withdrawn : public QObject {
public:
    explicit Withdrawn(matrix::Client *client) : QObject(client) { setObjectName(kName); }
    static Withdrawn *of(matrix::Client *client)
    {
        // The class has no Q_OBJECT macro, so the type alone would match any QObject child; the
        // object name is what identifies the list.
        auto *found = client->findChild<Withdrawn *>(kName, Qt::FindDirectChildrenOnly);
        return found ? found : new Withdrawn(client);
    }
    static inline const QString kName = u"quillo.withdrawnReactions"_s;
    QSet<QString> txnIds;
    QSet<QString> eventIds;
};

// Takes back a reaction that is already on the wire: hidden at once, redacted once it has an id.
void withdrawSent(matrix::Client *client, const matrix::LocalEcho &echo, matrix::Callback<matrix::VoidResult> done)
{
    Withdrawn *withdrawn = Withdrawn::of(client);
    // Recorded before any request goes out, so the echo is treated as withdrawn from this moment.
    // The event id is recorded as well, because the synced copy is recognised by that and not by
    // the transaction id.
    withdrawn->txnIds.insert(echo.txnId);
    if (!echo.eventId.isEmpty()) {
        withdrawn->eventIds.insert(echo.eventId);
        client->redact(echo.roomId, echo.eventId, {}, std::move(done));
        return;
    }
    // The send may finish much later, so the callback holds guarded pointers and checks both
    // before touching the client or the list.
    QPointer<matrix::Client> guard(client);
    QPointer<Withdrawn> list(withdrawn);
    const QString roomId = echo.roomId;
    trackSend(client, echo.txnId, SendDone(client, [guard, list, roomId, done](matrix::Result<QString> r) {
        if (guard && list && r.ok()) {
            list->eventIds.insert(r.value);
            guard->redact(roomId, r.value, {}, done);
        } else {
            done(matrix::VoidResult {}); // it never arrived: nothing to take back
        }
    }));
}

} // namespace

bool reactionWithdrawn(const matrix::Client &client, const QString &txnId)
{
    // Only looks the list up and never creates it; no list means nothing has been withdrawn.
    const auto *w = client.findChild<Withdrawn *>(Withdrawn::kName, Qt::FindDirectChildrenOnly);
    return w && w->txnIds.contains(txnId);
}

bool reactionEventWithdrawn(const matrix::Client &client, const QString &eventId)
{
    const auto *w = client.findChild<Withdrawn *>(Withdrawn::kName, Qt::FindDirectChildrenOnly);
    return w && w->eventIds.contains(eventId);
}

void toggleReaction(matrix::Client *client, const QString &roomId, const QString &eventId, const QString &key,
    matrix::Callback<matrix::VoidResult> done)
{
    if (!client) {
        done(matrix::VoidResult {});
        return;
    }
    // The aggregated reaction is checked before the queue, so one that has already synced is
    // redacted directly by its event id.
    if (const QString mine = myReaction(*client, roomId, eventId, key); !mine.isEmpty()) {
        client->redact(roomId, mine, {}, std::move(done));
        return;
    }
    if (const matrix::LocalEcho *pending = pendingReaction(*client, roomId, eventId, key)) {
        // A failed one is not shown: the click asks for it again.
        if (pending->status == "not_sent"_L1) {
            client->sendQueue().retry(pending->txnId);
            trackSend(client, pending->txnId, SendDone(client, [done](matrix::Result<QString> r) {
                done(r.ok() ? matrix::VoidResult {} : matrix::VoidResult::failure(*r.error));
            }));
        } else if (client->sendQueue().cancel(pending->txnId)) {
            done(matrix::VoidResult {});
        } else {
            withdrawSent(client, *pending, std::move(done));
        }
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
