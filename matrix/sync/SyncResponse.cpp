/*
 * Turns the JSON object of a Matrix sync answer into typed records, section by section.
 * SyncResponse::fromJson walks the joined, invited, knocking and left rooms, then account data,
 * presence and the encryption input. Room events go through parseEvents, while a joined room's
 * remaining parts are added by readJoinedExtras to a record that already holds its events. A room
 * whose value is not an object is skipped and the others are still read.
 */
#include "matrix/sync/SyncResponse.h"

#include "matrix/sync/SyncSections.h"

#include "matrix/http/Json.h"

namespace quillo::matrix {

using namespace Qt::StringLiterals;

// Keeps the input order but may return fewer events than it was given: of four elements, one a
// string and one giving an invalid event, two remain. The reserved size is therefore an upper
// bound.
QList<RoomEvent> parseEvents(const QJsonArray &events)
{
    QList<RoomEvent> out;
    out.reserve(events.size());
    for (const QJsonValue &v : events) {
        if (!v.isObject())
            continue;
        RoomEvent e = RoomEvent::fromJson(v.toObject());
        if (e.isValid())
            out.append(std::move(e));
    }
    return out;
}

namespace {

// Reaches two levels down, to the "events" array inside the object at `key`, a shape that room
// sections and top-level sections share.
QJsonArray eventsOf(const QJsonObject &section, QLatin1String key)
{
    return json::arr(json::obj(section, key), "events"_L1);
}

// Works on a joined room and on the whole answer alike, as both nest their entries under
// "account_data". An element that is not an object turns into an empty one, which leaves the type
// test to decide.
QList<AccountDataEvent> accountDataOf(const QJsonObject &section)
{
    QList<AccountDataEvent> out;
    for (const QJsonValue &v : eventsOf(section, "account_data"_L1)) {
        const QJsonObject o = v.toObject();
        const QString type = json::str(o, "type"_L1);
        if (!type.isEmpty())
            out.append({type, json::obj(o, "content"_L1)});
    }
    return out;
}

// Accepts 0 to 100000000, so the cast to int cannot overflow: 100000000 passes, while -1 and
// 100000001 give nullopt.
std::optional<int> count(const QJsonObject &o, QLatin1String key)
{
    const auto n = json::integer(o, key);
    if (!n || *n < 0 || *n > 100000000)
        return std::nullopt;
    return int(*n);
}

// A count that is missing or out of range becomes 0 here, whereas the member counts of the summary
// are stored just as count() returns them.
UnreadCounts countsOf(const QJsonObject &o)
{
    return {count(o, "notification_count"_L1).value_or(0), count(o, "highlight_count"_L1).value_or(0)};
}

JoinedRoomUpdate joinedRoom(const QString &roomId, const QJsonObject &r)
{
    JoinedRoomUpdate u;
    u.roomId = roomId;
    u.state = parseEvents(eventsOf(r, "state"_L1));
    const QJsonObject timeline = json::obj(r, "timeline"_L1);
    u.timeline = parseEvents(json::arr(timeline, "events"_L1));
    u.limited = json::boolean(timeline, "limited"_L1);
    u.prevBatch = json::str(timeline, "prev_batch"_L1);
    readJoinedExtras(u, r);
    return u;
}

} // namespace

// Ephemeral events are appended to what `u` holds while account data is replaced, so pass each
// record through here once.
void readJoinedExtras(JoinedRoomUpdate &u, const QJsonObject &r)
{
    for (const QJsonValue &v : eventsOf(r, "ephemeral"_L1))
        if (v.isObject())
            u.ephemeral.append(v.toObject());
    u.accountData = accountDataOf(r);
    const QJsonObject summary = json::obj(r, "summary"_L1);
    // An absent "m.heroes" leaves the field untouched, but an empty array is assigned.
    if (const QJsonValue h = summary.value("m.heroes"_L1); h.isArray())
        u.summary.heroes = json::strings(h.toArray());
    u.summary.joinedCount = count(summary, "m.joined_member_count"_L1);
    u.summary.invitedCount = count(summary, "m.invited_member_count"_L1);
    // Without this object `unread` stays nullopt, which keeps "nothing was sent" apart from counts
    // of zero.
    if (const QJsonValue n = r.value("unread_notifications"_L1); n.isObject())
        u.unread = countsOf(n.toObject());
    const QJsonObject threads = json::obj(r, "unread_thread_notifications"_L1);
    for (auto it = threads.begin(); it != threads.end(); ++it)
        if (it.value().isObject())
            u.threadUnread.insert(it.key(), countsOf(it.value().toObject()));
}

SyncResponse SyncResponse::fromJson(const QJsonObject &j)
{
    SyncResponse s;
    s.nextBatch = json::str(j, "next_batch"_L1);
    const QJsonObject rooms = json::obj(j, "rooms"_L1);

    const QJsonObject join = json::obj(rooms, "join"_L1);
    s.join.reserve(join.size());
    // Matrix room ids begin with '!', so a key such as "#room:host" is passed over.
    for (auto it = join.begin(); it != join.end(); ++it)
        if (it.value().isObject() && it.key().startsWith(u'!'))
            s.join.append(joinedRoom(it.key(), it.value().toObject()));

    // Invites and knocks differ only in the key that holds their state, so one reader serves both.
    // A room without valid events still gets a record.
    auto stripped = [](const QJsonObject &section, QLatin1String stateKey) {
        QList<InvitedRoomUpdate> out;
        for (auto it = section.begin(); it != section.end(); ++it) {
            if (!it.value().isObject() || !it.key().startsWith(u'!'))
                continue;
            out.append({it.key(), parseEvents(eventsOf(it.value().toObject(), stateKey))});
        }
        return out;
    };
    s.invite = stripped(json::obj(rooms, "invite"_L1), "invite_state"_L1);
    s.knock = stripped(json::obj(rooms, "knock"_L1), "knock_state"_L1);

    const QJsonObject leave = json::obj(rooms, "leave"_L1);
    for (auto it = leave.begin(); it != leave.end(); ++it) {
        if (!it.value().isObject() || !it.key().startsWith(u'!'))
            continue;
        const QJsonObject r = it.value().toObject();
        s.leave.append({it.key(), parseEvents(eventsOf(r, "state"_L1)), parseEvents(json::arr(json::obj(r, "timeline"_L1), "events"_L1))});
    }

    s.accountData = accountDataOf(j);
    for (const QJsonValue &v : eventsOf(j, "presence"_L1))
        if (v.isObject())
            s.presence.append(v.toObject());

    // Copies the token read at the top, so it has to come after that assignment.
    s.crypto.nextBatch = s.nextBatch;
    s.crypto.toDeviceEvents = eventsOf(j, "to_device"_L1);
    const QJsonObject lists = json::obj(j, "device_lists"_L1);
    s.crypto.deviceListsChanged = json::strings(json::arr(lists, "changed"_L1));
    s.crypto.deviceListsLeft = json::strings(json::arr(lists, "left"_L1));
    const QJsonObject otk = json::obj(j, "device_one_time_keys_count"_L1);
    for (auto it = otk.begin(); it != otk.end(); ++it) {
        // The default of -1 makes a value that is not a number fail the range test below.
        const double n = it.value().toDouble(-1);
        if (n >= 0 && n <= 1e8)
            s.crypto.oneTimeKeyCounts.insert(it.key(), int(n));
    }
    // In Matrix an empty list says that no unused fallback key is left, while an absent key says
    // nothing about them; only a real array is assigned.
    if (const QJsonValue fb = j.value("device_unused_fallback_key_types"_L1); fb.isArray())
        s.crypto.unusedFallbackKeyTypes = json::strings(fb.toArray());
    return s;
}

} // namespace quillo::matrix
