/*
 * Holds a room's current state, one event for each pair of type and state key, and answers
 * questions about names, members and power levels from it. Events lie in a list, with an index
 * from key to position; replacing an event keeps its position, so the index stays right. Two
 * tallies, members per membership and users per display name, are kept beside it by indexMember(),
 * which must be called with -1 before a member event changes and +1 after. A loader can put off
 * reading the events until they are needed.
 */
#include "matrix/rooms/RoomState.h"

#include "matrix/events/EventReader.h"
#include "matrix/http/Json.h"

#include <algorithm>
#include <utility>

namespace quillo::matrix {

using namespace Qt::StringLiterals;

namespace {
const QString kMember = u"m.room.member"_s;

// Only joined and invited members claim a display name; one who left does not force others to be
// told apart.
bool counts(const QString &membership)
{
    return membership == "join"_L1 || membership == "invite"_L1;
}
} // namespace

void RoomState::clear()
{
    m_load = {};
    m_events.clear();
    m_index.clear();
    m_nameUse.clear();
    m_membershipCount.clear();
}

void RoomState::setLoader(std::function<QList<RoomEvent>()> load)
{
    // Whatever was held is dropped, so a loader has to be set before newer events are applied.
    clear();
    m_load = std::move(load);
}

void RoomState::loadNow()
{
    // Takes the loader out before using it, so m_load is already empty when apply() calls
    // ensure().
    const auto load = std::exchange(m_load, {});
    apply(load());
}

// Adds or takes away what the member event held right now contributes. If a user called Ann
// leaves, -1 undoes her join and her name, then +1 counts a leave and no name. For a user not yet
// held, the -1 call finds no event and does nothing.
void RoomState::indexMember(const QString &userId, int delta)
{
    const RoomEvent *e = get(kMember, userId);
    if (!e)
        return;
    // Thousands of members come with a start: their names are read from the bytes, not parsed.
    const QByteArray &bytes = e->content.sourceBytes();
    std::optional<MemberNames> m = bytes.isEmpty() ? std::nullopt : readMemberNames(bytes);
    if (!m) {
        const MemberContent c = MemberContent::fromJson(e->content);
        m = MemberNames { c.membership, c.displayName };
    }
    // An event without a membership is counted in neither direction, so the tallies stay balanced.
    if (m->membership.isEmpty())
        return;
    m_membershipCount[m->membership] += delta;
    if (counts(m->membership) && !m->displayName.isEmpty())
        m_nameUse[m->displayName] += delta;
}

void RoomState::apply(RoomEvent event)
{
    ensure();
    if (!event.stateKey)
        return;
    const bool isMember = event.type == kMember;
    // Copied, because the event is moved into the list before the key is needed for the last step.
    const QString stateKey = *event.stateKey;
    if (isMember)
        indexMember(stateKey, -1);
    const QString k = key(event.type, stateKey);
    if (const auto it = m_index.constFind(k); it != m_index.cend()) {
        m_events[*it] = std::move(event);
    } else {
        // The size before appending is the index the new event gets.
        m_index.insert(k, m_events.size());
        m_events.append(std::move(event));
    }
    if (isMember)
        indexMember(stateKey, +1);
}

// Into an empty state the list is taken over whole and packed in place; otherwise the events go in
// one by one. From A, a non-state event, B and a newer A, the newer A takes slot 0, B moves to
// slot 1, and the list is cut to 2.
void RoomState::apply(QList<RoomEvent> &&events)
{
    ensure();
    if (!m_events.isEmpty()) {
        reserve(m_events.size() + events.size());
        for (RoomEvent &e : events)
            apply(std::move(e));
        return;
    }
    m_events = std::move(events);
    m_index.reserve(m_events.size());
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        RoomEvent &e = m_events[i];
        if (!e.stateKey)
            continue;
        // A later event for the same key replaces the earlier one where it stands.
        const QString k = key(e.type, *e.stateKey);
        if (const auto it = m_index.constFind(k); it != m_index.cend()) {
            m_events[*it] = std::move(e);
            continue;
        }
        m_index.insert(k, kept);
        // Moving an event onto itself could empty it, so this is skipped while nothing has been
        // dropped yet.
        if (kept != i)
            m_events[kept] = std::move(e);
        ++kept;
    }
    m_events.resize(kept);
    // Members are counted after packing, so an event replaced within the list never enters the
    // tallies.
    for (const RoomEvent &e : std::as_const(m_events))
        if (e.type == kMember)
            indexMember(*e.stateKey, +1);
}

// The pointer leads into the event list and holds only until the state is next changed.
const RoomEvent *RoomState::get(const QString &type, const QString &stateKey) const
{
    ensure();
    // Room lists look up a dozen state events per room; a reused key keeps that free of allocations.
    thread_local QString probe;
    probe.resize(0);
    // Must spell the key just as key() does, or lookups miss. The separator keeps type "ab" with
    // key "c" apart from "a" with "bc".
    probe.append(type).append(QChar(0x1f)).append(stateKey);
    const auto it = m_index.constFind(probe);
    return it == m_index.cend() ? nullptr : &m_events[*it];
}

QJsonObject RoomState::content(const QString &type, const QString &stateKey) const
{
    const RoomEvent *e = get(type, stateKey);
    return e ? e->content : QJsonObject();
}

QList<const RoomEvent *> RoomState::all(const QString &type) const
{
    ensure();
    QList<const RoomEvent *> out;
    for (const RoomEvent &e : m_events)
        if (e.type == type)
            out.append(&e);
    std::sort(out.begin(), out.end(), [](auto *a, auto *b) { return *a->stateKey < *b->stateKey; });
    return out;
}

// Searches by event id, which the index does not cover, so it walks the list. An event already
// replaced by a newer one is not found and the answer is false.
bool RoomState::redact(const QString &eventId, const QJsonObject &redaction)
{
    ensure();
    for (RoomEvent &e : m_events) {
        if (e.eventId != eventId)
            continue;
        const bool isMember = e.type == kMember;
        // The old content has to be uncounted before redact() strips it, as the display name may
        // go with it.
        if (isMember)
            indexMember(*e.stateKey, -1);
        e.redact(redaction);
        if (isMember)
            indexMember(*e.stateKey, +1);
        return true;
    }
    return false;
}

QString RoomState::membership(const QString &userId) const
{
    const RoomEvent *e = get(kMember, userId);
    return e ? json::str(e->content, "membership"_L1) : QString();
}

MemberContent RoomState::member(const QString &userId) const
{
    const RoomEvent *e = get(kMember, userId);
    return e ? MemberContent::fromJson(e->content) : MemberContent();
}

// Reads each member event's content; where only the number matters, count() answers from the
// tally.
QStringList RoomState::members(const QString &membership) const
{
    ensure();
    QStringList out;
    for (const RoomEvent &e : m_events)
        if (e.type == kMember && json::str(e.content, "membership"_L1) == membership)
            out.append(*e.stateKey);
    std::sort(out.begin(), out.end());
    return out;
}

int RoomState::count(const QString &membership) const
{
    ensure();
    return m_membershipCount.value(membership);
}

QString RoomState::memberName(const QString &userId) const
{
    ensure();
    const MemberContent m = member(userId);
    if (m.displayName.isEmpty())
        return userId;
    // A member who shares a name with someone else is told apart by the user id.
    const int uses = m_nameUse.value(m.displayName) - (counts(m.membership) ? 1 : 0);
    if (uses > 0)
        return m.displayName + " ("_L1 + userId + u')';
    return m.displayName;
}

QString RoomState::name() const
{
    // A name of nothing but spaces becomes empty, and displayName() goes on to the alias.
    return json::str(content(u"m.room.name"_s), "name"_L1).trimmed();
}

QString RoomState::canonicalAlias() const
{
    return json::str(content(u"m.room.canonical_alias"_s), "alias"_L1);
}

QString RoomState::topic() const
{
    return json::str(content(u"m.room.topic"_s), "topic"_L1);
}

namespace {
// Old rooms may carry levels as strings of digits.
std::optional<int> level(const QJsonValue &v)
{
    // Bounded before the cast, since a double outside int's range has no defined conversion.
    if (v.isDouble())
        return int(qBound(-1e9, v.toDouble(), 1e9));
    // " 50 " gives 50, while "abc", a missing value or an object gives no level, and the caller
    // falls back to its default.
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return v.isString() && ok ? std::optional<int>(n) : std::nullopt;
}
} // namespace

// With a power levels event, the user's own entry wins, then users_default, then 0. Without one,
// the creator has 100 and everyone else 0; a create event that names no creator counts its sender
// as such.
int RoomState::powerLevel(const QString &userId) const
{
    const RoomEvent *levels = get(u"m.room.power_levels"_s);
    if (!levels) {
        const RoomEvent *create = get(u"m.room.create"_s);
        if (!create)
            return 0;
        const QString creator = json::str(create->content, "creator"_L1);
        return (creator.isEmpty() ? create->sender : creator) == userId ? 100 : 0;
    }
    if (const auto user = level(json::obj(levels->content, "users"_L1).value(userId)))
        return *user;
    return level(levels->content.value("users_default"_L1)).value_or(0);
}

bool RoomState::canSendState(const QString &userId, const QString &type) const
{
    const RoomEvent *levels = get(u"m.room.power_levels"_s);
    int needed = 0;
    if (levels) {
        // An entry for the type overrides state_default. With no default given and m.room.topic at
        // 30, a user at 40 may set the topic but not the name, which needs 50. Without a power
        // levels event, 0 is enough.
        needed = level(levels->content.value("state_default"_L1)).value_or(50);
        if (const auto forType = level(json::obj(levels->content, "events"_L1).value(type)))
            needed = *forType;
    }
    return powerLevel(userId) >= needed;
}

} // namespace quillo::matrix
