// Reading a /sync answer's bytes: rooms and their events with simdjson straight into the engine's
// records (the bulk of a large answer); the small sections through QtCore JSON as before.
#include "matrix/events/SimdEvent.h"
#include "matrix/sync/SyncResponse.h"
#include "matrix/sync/SyncSections.h"

#include <QJsonDocument>

namespace quillo::matrix {

using namespace Qt::StringLiterals;
namespace od = simd::od;

namespace {

// Collects raw members into one small object that QtCore JSON then reads.
class RawObject {
public:
    // Copies the value's raw JSON text, so it outlives the parser's position. The key is not
    // escaped: callers pass only names just matched against fixed literals. Adding summary, then
    // account_data, leaves {"summary":...,"account_data":... with the brace still open.
    void add(std::string_view key, od::value v)
    {
        m_bytes += m_bytes.isEmpty() ? '{' : ',';
        m_bytes += '"';
        m_bytes.append(key.data(), qsizetype(key.size()));
        m_bytes += "\":";
        m_bytes += simd::rawBytes(v);
    }
    // The closing brace goes onto a temporary, so m_bytes stays open for more members; text that
    // does not parse gives an empty object.
    QJsonObject object() const
    {
        return m_bytes.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(m_bytes + '}').object();
    }

private:
    QByteArray m_bytes;
};

// Turns the rooms part into update records in one forward pass: rooms() picks the record by
// membership, and section() or timeline() lead down to events(). On-demand values are readable
// only while the parser stands at them, so each is consumed before its loop moves on.
class Reader {
public:
    explicit Reader(simd::SourceBytes source) : m_source(source) {}

    // A value that is not an array yields no events; an entry that cannot be read, or is not
    // valid, is dropped alone and its neighbours are kept.
    QList<RoomEvent> events(od::value list)
    {
        QList<RoomEvent> out;
        if (!simd::isArray(list))
            return out;
        od::array array;
        if (list.get_array().get(array))
            return out;
        // Counting is a cheap walk over the structure; growing a list of events is not.
        if (size_t n = 0; !array.count_elements().get(n))
            out.reserve(qsizetype(n));
        // count_elements() rewinds the array, so the loop still begins at the first event.
        for (od::value v : array) {
            RoomEvent e;
            if (simd::readEvent(v, e, m_pool, m_source) && e.isValid())
                out.append(std::move(e));
        }
        return out;
    }

    // `{"events": [...]}`
    QList<RoomEvent> section(od::value v)
    {
        QList<RoomEvent> out;
        if (!simd::isObject(v))
            return out;
        for (auto f : v.get_object())
            if (simd::keyOf(f) == "events")
                out = events(f.value());
        return out;
    }

    // Passing null for limited or prevBatch skips that key. A key absent from the answer leaves
    // the caller's value as it was.
    void timeline(od::value v, QList<RoomEvent> &events, bool *limited, QString *prevBatch)
    {
        if (!simd::isObject(v))
            return;
        for (auto f : v.get_object()) {
            const std::string_view key = simd::keyOf(f);
            od::value x = f.value();
            if (key == "events") {
                events = this->events(x);
            } else if (key == "limited" && limited) {
                // get() answers an error code, zero on success, so the text "true" in place of a
                // boolean counts as not limited.
                bool b = false;
                *limited = !x.get_bool().get(b) && b;
            } else if (key == "prev_batch" && prevBatch) {
                *prevBatch = simd::readString(x).value_or(QString());
            }
        }
    }

    JoinedRoomUpdate joined(const QString &roomId, od::object room)
    {
        JoinedRoomUpdate u;
        u.roomId = roomId;
        // The small sections may come in any order around the events, so they are gathered here
        // and read together after the walk.
        RawObject extras;
        for (auto f : room) {
            const std::string_view key = simd::keyOf(f);
            od::value v = f.value();
            if (key == "state")
                u.state = section(v);
            else if (key == "timeline")
                timeline(v, u.timeline, &u.limited, &u.prevBatch);
            else if (key == "ephemeral" || key == "account_data" || key == "summary"
                || key == "unread_notifications" || key == "unread_thread_notifications")
                extras.add(key, v);
        }
        readJoinedExtras(u, extras.object());
        return u;
    }

    LeftRoomUpdate left(const QString &roomId, od::object room)
    {
        LeftRoomUpdate u;
        u.roomId = roomId;
        for (auto f : room) {
            const std::string_view key = simd::keyOf(f);
            if (key == "state")
                u.state = section(f.value());
            else if (key == "timeline")
                timeline(f.value(), u.timeline, nullptr, nullptr);
        }
        return u;
    }

    // Invitations and knocks differ here only in the key that holds their events; both fill
    // inviteState.
    InvitedRoomUpdate stripped(const QString &roomId, od::object room, std::string_view stateKey)
    {
        InvitedRoomUpdate u;
        u.roomId = roomId;
        for (auto f : room)
            if (simd::keyOf(f) == stateKey)
                u.inviteState = section(f.value());
        return u;
    }

    void rooms(od::object rooms, SyncResponse &s)
    {
        for (auto f : rooms) {
            const std::string_view kind = simd::keyOf(f);
            od::value byId = f.value();
            if (!simd::isObject(byId))
                continue;
            // Entries whose ID lacks the leading '!' or whose value is not an object are skipped
            // singly. A room ID that appears twice gives two records; nothing is merged.
            for (auto r : byId.get_object()) {
                const QString roomId = simd::toQString(simd::keyOf(r));
                od::value room = r.value();
                if (!roomId.startsWith(u'!') || !simd::isObject(room))
                    continue;
                if (kind == "join")
                    s.join.append(joined(roomId, room.get_object()));
                else if (kind == "invite")
                    s.invite.append(stripped(roomId, room.get_object(), "invite_state"));
                else if (kind == "knock")
                    s.knock.append(stripped(roomId, room.get_object(), "knock_state"));
                else if (kind == "leave")
                    s.leave.append(left(roomId, room.get_object()));
            }
        }
    }

private:
    simd::StringPool m_pool;
    simd::SourceBytes m_source;
};

} // namespace

// Broken JSON drops the whole answer, rooms already read included; SyncLoop::onParsed() takes an
// empty nextBatch as a bad answer and retries.
SyncResponse SyncResponse::fromBytes(QByteArray body)
{
    // simdjson reads a little past the end: give the buffer that room instead of copying it.
    const qsizetype size = body.size();
    // Growing the buffer can move it, so this comes before any pointer into it is taken. For a
    // 1000-byte body the view's length stays 1000; only the capacity grows.
    body.reserve(size + qsizetype(simdjson::SIMDJSON_PADDING));
    simdjson::padded_string_view input(body.constData(), size_t(size), size_t(body.capacity()));
    if (body.capacity() < size + qsizetype(simdjson::SIMDJSON_PADDING))
        return {};
    try {
        od::parser parser;
        od::document doc = parser.iterate(input);
        od::object top = doc.get_object();
        RawObject rest;
        SyncResponse s;
        // The events share the answer's bytes, which live on as long as one of them does.
        Reader reader({&body, body.constData()});
        // A second rooms object would append to the same lists, so only the first is read.
        bool sawRooms = false;
        for (auto f : top) {
            const std::string_view key = simd::keyOf(f);
            od::value v = f.value();
            if (key == "rooms") {
                if (simd::isObject(v) && !sawRooms) {
                    reader.rooms(v.get_object(), s);
                    sawRooms = true;
                }
            } else if (key == "next_batch" || key == "account_data" || key == "presence" || key == "to_device"
                || key == "device_lists" || key == "device_one_time_keys_count"
                || key == "device_unused_fallback_key_types") {
                rest.add(key, v);
            }
        }
        // On-demand parsing does not check past the top object by itself; leftover content voids
        // the answer.
        if (!simd::atEnd(doc))
            return {};
        // Everything but the rooms is small: read it as the object reader does.
        SyncResponse small = fromJson(rest.object());
        // Moved field by field because small holds no rooms: assigning it whole would wipe the
        // lists filled above.
        s.nextBatch = std::move(small.nextBatch);
        s.accountData = std::move(small.accountData);
        s.presence = std::move(small.presence);
        s.crypto = std::move(small.crypto);
        return s;
    } catch (const simd::Broken &) {
        return {};
    }
}

} // namespace quillo::matrix
