#pragma once

#include "matrix/EncryptionSeam.h"
#include "matrix/events/Contents.h"
#include "matrix/events/RoomEvent.h"

#include <QHash>
#include <QJsonObject>
#include <QList>

namespace quillo::matrix {

struct AccountDataEvent
{
    QString type;
    QJsonObject content;
};

struct JoinedRoomUpdate
{
    QString roomId;
    QList<RoomEvent> state;
    QList<RoomEvent> timeline;
    bool limited = false;
    QString prevBatch;
    QList<QJsonObject> ephemeral; // receipts and typing, read by the room
    QList<AccountDataEvent> accountData;
    RoomSummary summary;
    std::optional<UnreadCounts> unread;
    QHash<QString, UnreadCounts> threadUnread; // thread root id -> counts
};

struct InvitedRoomUpdate
{
    QString roomId;
    QList<RoomEvent> inviteState; // stripped state events
};

struct LeftRoomUpdate
{
    QString roomId;
    QList<RoomEvent> state;
    QList<RoomEvent> timeline;
};

// One /sync answer, read once from the wire. Malformed parts are dropped, never thrown.
struct SyncResponse
{
    QString nextBatch;
    QList<JoinedRoomUpdate> join;
    QList<InvitedRoomUpdate> invite;
    QList<LeftRoomUpdate> leave;
    QList<InvitedRoomUpdate> knock;
    QList<AccountDataEvent> accountData;
    QList<QJsonObject> presence;
    SyncCryptoInput crypto;

    // Empty nextBatch means the answer was not a usable sync response.
    static SyncResponse fromJson(const QJsonObject &json);
    // The same from the answer's bytes, without building a QJsonObject of the whole answer.
    static SyncResponse fromBytes(QByteArray body);
};

QList<RoomEvent> parseEvents(const QJsonArray &events);

} // namespace quillo::matrix
