/*
 * Builds the JSON of a sync response from the inside out. The event functions all rest on ev,
 * which sets the common fields; state, text and the relation helpers add to its result. Finished
 * events go into a RoomBuilder, whose json() becomes a value in the joined rooms object, keyed by
 * room id, that response wraps with the next batch token. Nothing is checked or generated here:
 * ids, senders and timestamps are used as the caller gives them, so ids must be kept distinct by
 * the caller.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Builders for hand-written sync payloads, shaped as a homeserver sends them.
namespace quillo::test::sync {

inline QJsonObject ev(const QString &id, const QString &type, const QString &sender, const QJsonObject &content,
                      qint64 ts = 1000)
{
    return {{"event_id", id}, {"type", type}, {"sender", sender}, {"content", content}, {"origin_server_ts", ts}};
}

inline QJsonObject state(const QString &id, const QString &type, const QString &key, const QString &sender,
                         const QJsonObject &content, qint64 ts = 1000)
{
    QJsonObject e = ev(id, type, sender, content, ts);
    e.insert("state_key", key);
    return e;
}

// The user is both sender and state key, so this describes users changing their own membership; an
// invite or a kick by someone else needs state() directly.
inline QJsonObject member(const QString &id, const QString &user, const QString &membership, const QString &name = {})
{
    QJsonObject c{{"membership", membership}};
    // An empty name leaves displayname out altogether instead of sending an empty string.
    if (!name.isEmpty())
        c.insert("displayname", name);
    return state(id, "m.room.member", user, user, c);
}

inline QJsonObject text(const QString &id, const QString &sender, const QString &body, qint64 ts = 1000)
{
    return ev(id, "m.room.message", sender, {{"msgtype", "m.text"}, {"body", body}}, ts);
}

inline QJsonObject related(QJsonObject event, const QJsonObject &relatesTo)
{
    // toObject returns a copy, so the changed content has to be put back into the event. A
    // relation already present is replaced.
    QJsonObject c = event.value("content").toObject();
    c.insert("m.relates_to", relatesTo);
    event.insert("content", c);
    return event;
}

inline QJsonObject edit(const QString &id, const QString &sender, const QString &target, const QString &newBody, qint64 ts)
{
    // The outer body with its star is the fallback for clients that don't know edits; the real
    // replacement text sits in m.new_content.
    QJsonObject e = text(id, sender, "* " + newBody, ts);
    QJsonObject c = e.value("content").toObject();
    c.insert("m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", newBody}});
    c.insert("m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", target}});
    e.insert("content", c);
    return e;
}

inline QJsonObject reaction(const QString &id, const QString &sender, const QString &target, const QString &key)
{
    return ev(id, "m.reaction", sender, {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", target}, {"key", key}}}});
}

inline QJsonObject redaction(const QString &id, const QString &sender, const QString &target)
{
    QJsonObject e = ev(id, "m.room.redaction", sender, {{"redacts", target}});
    // The target is given both in the content and at the top level, since room versions differ in
    // where they carry it.
    e.insert("redacts", target);
    return e;
}

inline QJsonObject threadReply(const QString &id, const QString &sender, const QString &root, const QString &body, qint64 ts)
{
    return related(text(id, sender, body, ts), {{"rel_type", "m.thread"}, {"event_id", root}, {"is_falling_back", true}});
}

// Collects one joined room's part of a sync; fill the fields, then call json().
struct RoomBuilder
{
    QJsonArray stateEvents, timeline, ephemeral;
    bool limited = false;
    QString prevBatch = "t0";
    QJsonObject summary, unread, threadUnread;

    QJsonObject json() const
    {
        QJsonObject r{{"state", QJsonObject{{"events", stateEvents}}},
                      {"timeline", QJsonObject{{"events", timeline}, {"limited", limited}, {"prev_batch", prevBatch}}},
                      {"ephemeral", QJsonObject{{"events", ephemeral}}}};
        // The optional sections appear only when filled, so a test can also cover a response that
        // lacks them.
        if (!summary.isEmpty())
            r.insert("summary", summary);
        if (!unread.isEmpty())
            r.insert("unread_notifications", unread);
        if (!threadUnread.isEmpty())
            r.insert("unread_thread_notifications", threadUnread);
        return r;
    }
};

inline QJsonObject response(const QString &nextBatch, const QJsonObject &joinedRooms, const QJsonObject &extra = {})
{
    // Starts from extra so that its other sections survive. If extra holds rooms with a leave
    // section, join is added beside it; a next_batch or join in extra is overwritten.
    QJsonObject r = extra;
    r.insert("next_batch", nextBatch);
    QJsonObject rooms = r.value("rooms").toObject();
    rooms.insert("join", joinedRooms);
    r.insert("rooms", rooms);
    return r;
}

} // namespace quillo::test::sync
