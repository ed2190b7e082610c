/*
 * Turns the send queue's echoes into two lookups keyed by target event id, one for edits and one
 * for reaction keys. The constructor fills both once, and the query methods overlay them on data
 * the caller passes in. Withdrawn reactions are looked up on the client instead, at the time of
 * each call, so the client must outlive this object.
 */
#include "client/messages/PendingChanges.h"

#include "client/messages/Reactions.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <algorithm>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {
bool onItsWay(const matrix::LocalEcho &e)
{
    return e.status != "cancelled"_L1 && e.status != "not_sent"_L1;
}
} // namespace

PendingChanges::PendingChanges(
    const matrix::Client &client, const matrix::Room &room, const QList<matrix::LocalEcho> &echoes)
    : m_client(client)
{
    for (const matrix::LocalEcho &e : echoes) {
        // An accepted echo stays in until its event reaches the timeline, so the change does not
        // vanish in between; after that, keeping it would apply it twice.
        if (!onItsWay(e) || (!e.eventId.isEmpty() && room.timeline().find(e.eventId)))
            continue;
        const QJsonObject rel = json::obj(e.content, "m.relates_to"_L1);
        const QString target = json::str(rel, "event_id"_L1);
        if (target.isEmpty())
            continue;
        if (e.type == "m.room.message"_L1 && json::str(rel, "rel_type"_L1) == "m.replace"_L1) {
            // Echoes come in the order they were made: the last one is the newest edit.
            const QJsonObject fresh = json::obj(e.content, "m.new_content"_L1);
            // Inserting replaces an earlier edit of the same message. Without m.new_content the
            // echo's whole content is used.
            m_edits.insert(target, fresh.isEmpty() ? e.content : fresh);
        } else if (e.type == "m.reaction"_L1 && json::str(rel, "rel_type"_L1) == "m.annotation"_L1
            && !reactionWithdrawn(client, e.txnId)) {
            const QString key = json::str(rel, "key"_L1);
            if (!key.isEmpty() && !m_reactions[target].contains(key))
                m_reactions[target].append(key);
        }
    }
}

// The pointer leads into m_edits, so it must not be kept longer than this object.
const QJsonObject *PendingChanges::edit(const QString &eventId) const
{
    const auto it = m_edits.constFind(eventId);
    return it == m_edits.cend() ? nullptr : &*it;
}

QList<ReactionItem> PendingChanges::withReactions(const QString &eventId, QList<ReactionItem> reactions) const
{
    const auto pending = m_reactions.constFind(eventId);
    if (pending == m_reactions.cend())
        return reactions;
    // With a pending key, a count of 2 without mine becomes 3 with mine, an entry already mine
    // stays as it is, and an absent key is added with count 1.
    for (const QString &key : *pending) {
        const auto it = std::find_if(
            reactions.begin(), reactions.end(), [&](const ReactionItem &r) { return r.key == key; });
        if (it == reactions.end()) {
            reactions.append({ key, 1, true });
        } else if (!it->mine) {
            ++it->count;
            it->mine = true;
        }
    }
    // Counts may have changed, so the order is restored; equal counts keep their places and new
    // keys come after them.
    std::stable_sort(reactions.begin(), reactions.end(),
        [](const ReactionItem &a, const ReactionItem &b) { return a.count > b.count; });
    return reactions;
}

QList<matrix::Reaction> PendingChanges::withoutWithdrawn(QList<matrix::Reaction> reactions) const
{
    for (matrix::Reaction &r : reactions) {
        // Going backwards keeps the indexes still to be visited valid after a removal. Senders and
        // event ids match by position, so both lose the same entry.
        for (qsizetype i = r.eventIds.size() - 1; i >= 0; --i) {
            if (reactionEventWithdrawn(m_client, r.eventIds[i])) {
                r.eventIds.removeAt(i);
                if (i < r.senders.size())
                    r.senders.removeAt(i);
            }
        }
    }
    return reactions;
}

} // namespace quillo::client
