/*
 * Turns an event's JSON into the fields of RoomEvent and rewrites them when the event is later
 * decrypted or redacted. Decryption replaces `type`, `content` and `relation` but leaves `json` in
 * its encrypted wire form. Redaction rewrites `json` too, so the bytes taken from it afterwards
 * hold the stripped content.
 */
#include "matrix/events/RoomEvent.h"

#include "matrix/http/Json.h"

#include <QJsonArray>

namespace quillo::matrix {

using namespace Qt::StringLiterals;

std::optional<Relation> parseRelation(const QJsonObject &content)
{
    const QJsonObject rel = json::obj(content, "m.relates_to"_L1);
    if (rel.isEmpty())
        return std::nullopt;
    Relation r;
    r.relType = json::str(rel, "rel_type"_L1);
    r.eventId = json::str(rel, "event_id"_L1);
    r.key = json::str(rel, "key"_L1);
    r.inReplyTo = json::str(json::obj(rel, "m.in_reply_to"_L1), "event_id"_L1);
    r.isFallingBack = json::boolean(rel, "is_falling_back"_L1);
    // An event_id alone is no relation: {"event_id":"$a"} gives none, while
    // {"m.in_reply_to":{"event_id":"$a"}} gives one with an empty relType.
    if (r.relType.isEmpty() && r.inReplyTo.isEmpty())
        return std::nullopt;
    return r;
}

RoomEvent RoomEvent::fromJson(const QJsonObject &j)
{
    RoomEvent e;
    e.json = j;
    e.eventId = json::str(j, "event_id"_L1);
    e.type = json::str(j, "type"_L1);
    e.sender = json::str(j, "sender"_L1);
    // An empty string still sets stateKey and makes this a state event; a missing or non-string
    // key leaves it unset.
    if (const QJsonValue sk = j.value("state_key"_L1); sk.isString())
        e.stateKey = sk.toString();
    e.originServerTs = qMax<qint64>(0, json::integerOr(j, "origin_server_ts"_L1, 0));
    e.content = json::obj(j, "content"_L1);
    const QJsonObject unsignedData = json::obj(j, "unsigned"_L1);
    e.transactionId = json::str(unsignedData, "transaction_id"_L1);
    if (e.type == "m.room.redaction"_L1) {
        // The top-level target wins; the one in the content counts only when the first is empty.
        e.redacts = json::str(j, "redacts"_L1);
        if (e.redacts.isEmpty())
            e.redacts = json::str(e.content, "redacts"_L1);
    }
    e.encrypted = e.type == "m.room.encrypted"_L1;
    if (e.encrypted)
        e.megolmSessionId = json::str(e.content, "session_id"_L1);
    e.relation = parseRelation(e.content);
    e.redacted = unsignedData.contains("redacted_because"_L1);
    return e;
}

void RoomEvent::setDecrypted(const QString &clearType, const QJsonObject &clearContent)
{
    type = clearType;
    content = clearContent;
    // The relation lives in the clear part for most clients, but the wire part may carry it.
    relation = parseRelation(clearContent);
    if (!relation)
        relation = parseRelation(json::obj(json, "content"_L1));
    decryptionFailure.clear();
}

void RoomEvent::redact(const QJsonObject &redactionEvent)
{
    // Keys the redaction algorithm keeps per event type; everything else goes.
    static const QHash<QString, QStringList> kept = {
        {u"m.room.member"_s, {u"membership"_s, u"join_authorised_via_users_server"_s}},
        {u"m.room.create"_s, {u"creator"_s, u"room_version"_s, u"type"_s}},
        {u"m.room.join_rules"_s, {u"join_rule"_s, u"allow"_s}},
        {u"m.room.power_levels"_s, {u"ban"_s, u"events"_s, u"events_default"_s, u"invite"_s, u"kick"_s, u"redact"_s,
                                     u"state_default"_s, u"users"_s, u"users_default"_s}},
        {u"m.room.history_visibility"_s, {u"history_visibility"_s}},
    };
    QJsonObject stripped;
    // A type missing from the table yields no keys, so its content becomes {}.
    const QStringList keys = kept.value(type);
    // Refers to the object held inside `content`, so `content` may be assigned only after the loop
    // has copied from it.
    const QJsonObject &before = content;
    for (const QString &k : keys)
        if (before.contains(k))
            stripped.insert(k, before.value(k));
    content = stripped;
    relation.reset();
    redacted = true;
    // Other members of "unsigned" survive. Assigning the result drops the bytes `json` came from,
    // so it is serialized anew from here on.
    QJsonObject whole = json;
    QJsonObject unsignedData = json::obj(whole, "unsigned"_L1);
    unsignedData.insert("redacted_because"_L1, redactionEvent);
    whole.insert("unsigned"_L1, unsignedData);
    whole.insert("content"_L1, stripped);
    json = whole;
    decryptionFailure.clear();
}

} // namespace quillo::matrix
