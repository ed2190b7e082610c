#pragma once

#include "matrix/events/LazyJsonObject.h"
#include "matrix/events/SenderTrust.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillo::matrix {

// "m.relates_to" of an event's content.
struct Relation
{
    QString relType;       // "m.replace", "m.annotation", "m.thread", "m.reference", ...
    QString eventId;       // the related event
    QString key;           // annotation key (the reaction)
    QString inReplyTo;     // "m.in_reply_to.event_id"
    bool isFallingBack = false; // thread fallback reply: not a real reply
};

// A room event, parsed once from the wire. The original JSON is kept as the bytes it came in, so
// the cache stores it as it is and typed readers can look at fields this struct does not name;
// `content` and `json` are parsed only when something reads them.
struct RoomEvent
{
    QString eventId;
    QString type;
    QString sender;
    std::optional<QString> stateKey;
    qint64 originServerTs = 0;
    LazyJsonObject content;
    QString transactionId;   // unsigned.transaction_id: our own echo
    QString redacts;         // m.room.redaction target (top level or content)
    std::optional<Relation> relation;
    bool redacted = false;   // content stripped by a redaction
    LazyJsonObject json;     // the event as received (encrypted form for encrypted events)

    // Filled for "m.room.encrypted" after decryption; type/content above then show the clear event.
    bool encrypted = false;
    QString decryptionFailure;
    QString megolmSessionId;
    QString senderKey;       // curve25519 key of the device that sent it
    SenderTrust senderTrust = SenderTrust::Authentic;

    bool isState() const { return stateKey.has_value(); }
    bool isValid() const { return !type.isEmpty(); }
    QString threadRootId() const
    {
        return relation && relation->relType == QLatin1String("m.thread") ? relation->eventId : QString();
    }

    static RoomEvent fromJson(const QJsonObject &json);
    // Applies the clear event of a decryption.
    void setDecrypted(const QString &clearType, const QJsonObject &clearContent);
    // Strips the content as a redaction does (keeps the keys the redaction algorithm keeps).
    void redact(const QJsonObject &redactionEvent);
};

std::optional<Relation> parseRelation(const QJsonObject &content);

} // namespace quillo::matrix

// Only implicitly shared Qt values, optionals of them and plain fields, none pointing into the
// object itself: lists may move events with memmove when they grow, instead of copying each.
Q_DECLARE_TYPEINFO(quillo::matrix::Relation, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(quillo::matrix::RoomEvent, Q_RELOCATABLE_TYPE);
