/*
 * Collects edits, reactions and thread replies under the event they point at and answers what to
 * show for that event. add() and addBundles() fill three maps keyed by target id, where a thread
 * holds the server's bundled summary beside the replies seen live. m_targetOf leads from a
 * relating event back to its target, which remove() depends on. latestEdit(), reactions() and
 * thread() work out their answers from these maps on each call, so no stored result needs updating
 * after a change.
 */
#include "matrix/rooms/Relations.h"

#include "matrix/http/Json.h"

namespace quillo::matrix {

using namespace Qt::StringLiterals;

void Relations::add(const RoomEvent &event, const QString &ownUserId)
{
    addBundles(event, ownUserId);
    // Bundles are taken first, because a thread root usually has no relation of its own and would
    // leave here.
    if (!event.relation || event.eventId.isEmpty() || event.redacted)
        return;
    const Relation &rel = *event.relation;
    if (rel.eventId.isEmpty())
        return;
    if (rel.relType == "m.replace"_L1) {
        // Added again after decryption: the clear copy replaces the encrypted one.
        auto &list = m_edits[rel.eventId];
        list.removeIf([&](const RoomEvent &e) { return e.eventId == event.eventId; });
        list.append(event);
    } else if (rel.relType == "m.annotation"_L1) {
        if (rel.key.isEmpty())
            return;
        auto &list = m_annotations[rel.eventId];
        for (const Annotation &a : list)
            if (a.eventId == event.eventId)
                return;
        list.append({event.eventId, event.sender, rel.key});
    } else if (rel.relType == "m.thread"_L1) {
        Thread &t = m_threads[rel.eventId];
        t.liveReplies.insert(event.eventId, event);
        if (event.sender == ownUserId)
            t.participated = true;
    } else {
        return;
    }
    m_targetOf.insert(event.eventId, rel.eventId);
}

void Relations::addBundles(const RoomEvent &event, const QString &ownUserId)
{
    // Most events carry no bundle: tell so from their bytes rather than parse each one.
    if (!event.json.mayContainKey("m.relations"_L1))
        return;
    const QJsonObject bundles = json::obj(json::obj(event.json, "unsigned"_L1), "m.relations"_L1);
    if (bundles.isEmpty() || event.eventId.isEmpty())
        return;
    const QJsonObject thread = json::obj(bundles, "m.thread"_L1);
    if (!thread.isEmpty()) {
        // A newer bundle overwrites the count and latest reply, but participation is only switched
        // on here, and live replies stay.
        Thread &t = m_threads[event.eventId];
        // The clamp also keeps the value within int; a missing or negative count becomes 0.
        t.bundledCount = int(qBound<qint64>(qint64(0), json::integerOr(thread, "count"_L1, 0), qint64(1000000)));
        const QJsonObject latest = json::obj(thread, "latest_event"_L1);
        t.bundledLatestId = json::str(latest, "event_id"_L1);
        t.bundledLatestTs = json::integerOr(latest, "origin_server_ts"_L1, 0);
        t.bundledLatestSender = json::str(latest, "sender"_L1);
        if (json::boolean(thread, "current_user_participated"_L1) || event.sender == ownUserId) {
            t.participated = true;
            t.bundleParticipated = true;
        }
    }
    const QJsonObject edit = json::obj(bundles, "m.replace"_L1);
    if (!edit.isEmpty() && edit.contains("content"_L1)) {
        // Newer servers bundle the whole latest edit; older ones only its id (nothing to show).
        RoomEvent e = RoomEvent::fromJson(edit);
        // The bundled edit must itself point back at this event, or it would be filed under a
        // target it does not name.
        if (!e.eventId.isEmpty() && e.relation && e.relation->eventId == event.eventId) {
            auto &list = m_edits[event.eventId];
            // Unlike in add(), a known edit stays as it is, so a copy already decrypted is not
            // overwritten by the bundled one.
            bool known = false;
            for (const RoomEvent &x : list)
                known = known || x.eventId == e.eventId;
            if (!known) {
                list.append(e);
                m_targetOf.insert(e.eventId, event.eventId);
            }
        }
    }
}

QString Relations::remove(const QString &eventId)
{
    // Taking the entry out makes a second removal of the same id answer empty. The index does not
    // say which kind of relation it was, so all three maps are tried.
    const QString target = m_targetOf.take(eventId);
    if (target.isEmpty())
        return {};
    if (auto it = m_edits.find(target); it != m_edits.end())
        it->removeIf([&](const RoomEvent &e) { return e.eventId == eventId; });
    if (auto it = m_annotations.find(target); it != m_annotations.end())
        it->removeIf([&](const Annotation &a) { return a.eventId == eventId; });
    if (auto it = m_threads.find(target); it != m_threads.end()) {
        const auto reply = it->liveReplies.find(eventId);
        // With 5 bundled replies up to ts 100, removing one at 90 leaves 4; one at 120 was only
        // added on top by thread(), so dropping it from liveReplies is enough.
        if (reply != it->liveReplies.end()) {
            // A reply the server had already counted leaves its count too.
            if (reply->originServerTs <= it->bundledLatestTs && it->bundledCount > 0)
                --it->bundledCount;
            it->liveReplies.erase(reply);
        }
    }
    return target;
}

std::optional<RoomEvent> Relations::latestEdit(const RoomEvent &original) const
{
    const auto it = m_edits.constFind(original.eventId);
    if (it == m_edits.cend())
        return std::nullopt;
    const RoomEvent *best = nullptr;
    for (const RoomEvent &e : *it) {
        // Only the original sender may edit, an edit cannot change the event type, and an edit
        // of a state event or of an edit is not an edit.
        if (e.sender != original.sender || e.type != original.type || e.isState() || original.isState())
            continue;
        if (original.relation && original.relation->relType == "m.replace"_L1)
            continue;
        // An edit without new content has nothing to show, so an older one that has some can still
        // win.
        if (json::obj(e.content, "m.new_content"_L1).isEmpty())
            continue;
        // Equal timestamps fall to the greater event id, so the result does not depend on arrival
        // order: of "$a" and "$b", "$b" wins.
        if (!best || e.originServerTs > best->originServerTs
            || (e.originServerTs == best->originServerTs && e.eventId > best->eventId))
            best = &e;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

QList<Reaction> Relations::reactions(const QString &eventId) const
{
    QList<Reaction> out;
    const auto it = m_annotations.constFind(eventId);
    if (it == m_annotations.cend())
        return out;
    for (const Annotation &a : *it) {
        auto r = std::find_if(out.begin(), out.end(), [&](const Reaction &x) { return x.key == a.key; });
        if (r == out.end()) {
            out.append({a.key, {}, {}});
            // append() may move the storage, so the iterator is taken anew.
            r = out.end() - 1;
        }
        // The repeat stays in m_annotations and shows up once the first one is removed.
        if (r->senders.contains(a.sender))
            continue; // one reaction per sender and key
        r->senders.append(a.sender);
        r->eventIds.append(a.eventId);
    }
    return out;
}

std::optional<ThreadSummary> Relations::thread(const QString &rootId) const
{
    const auto it = m_threads.constFind(rootId);
    if (it == m_threads.cend())
        return std::nullopt;
    ThreadSummary s;
    s.rootId = rootId;
    s.participated = it->participated;
    s.participatedBeforeLive = it->bundleParticipated;
    s.replyCount = it->bundledCount;
    s.latestEventId = it->bundledLatestId;
    s.latestTs = it->bundledLatestTs;
    s.latestSender = it->bundledLatestSender;
    // With a bundle of 5 replies ending at ts 100, live replies at 90 and 120 give a count of 6,
    // the latest being the one at 120.
    for (const RoomEvent &r : it->liveReplies) {
        // Replies after the server's bundle are new; older ones are already in its count.
        const bool counted = it->bundledCount > 0 && (r.originServerTs < it->bundledLatestTs || r.eventId == it->bundledLatestId);
        if (!counted)
            ++s.replyCount;
        if (r.originServerTs > s.latestTs || s.latestEventId.isEmpty()) {
            s.latestTs = r.originServerTs;
            s.latestEventId = r.eventId;
            s.latestSender = r.sender;
        }
    }
    // An entry can exist without replies, after markParticipated() or once its live replies were
    // removed.
    if (s.replyCount == 0)
        return std::nullopt;
    return s;
}

QList<ThreadSummary> Relations::threads() const
{
    QList<ThreadSummary> out;
    for (auto it = m_threads.cbegin(); it != m_threads.cend(); ++it)
        if (auto s = thread(it.key()))
            out.append(*s);
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.latestTs > b.latestTs; });
    return out;
}

// Creates the entry if needed and leaves bundleParticipated alone, so participatedBeforeLive still
// reports just what addBundles() found.
void Relations::markParticipated(const QString &rootId)
{
    m_threads[rootId].participated = true;
}

} // namespace quillo::matrix
