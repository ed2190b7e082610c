#include "client/messages/ReadPosition.h"

#include "client/messages/MessageList.h"
#include "matrix/Client.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

// The index is a pointer distance, which holds only while find() points into the very list
// events() returns. An empty or unknown id gives -1.
qsizetype positionOf(const matrix::Room &room, const QString &eventId)
{
    const matrix::RoomEvent *e = eventId.isEmpty() ? nullptr : room.timeline().find(eventId);
    return e ? e - room.timeline().events().constData() : -1;
}

} // namespace

QString readReceiptEvent(const matrix::Room &room, bool withAssumed)
{
    const matrix::Receipts &receipts = room.receipts();
    const QString me = room.ownUserId();
    QString bestId;
    qsizetype bestPos = -1;
    qint64 bestTs = -1;
    const auto consider = [&](const std::optional<matrix::Receipt> &r) {
        if (!r)
            return;
        // Later in the timeline wins; among events outside it (older), the newer receipt.
        const qsizetype pos = positionOf(room, r->eventId);
        // Position -1 loses to any event in the timeline, so timestamps count only while no
        // candidate was found there. Of two receipts outside it with ts 100 and 200 the second
        // wins; one at index 0 then beats both.
        if (pos > bestPos || (pos == bestPos && pos < 0 && r->ts > bestTs)) {
            bestId = r->eventId;
            bestPos = pos;
            bestTs = r->ts;
        }
    };
    // Receipts of other threads are left out, as they do not speak for the main timeline.
    for (const QString &type : {u"m.read"_s, u"m.read.private"_s})
        for (const QString &thread : {QString(), u"main"_s}) {
            consider(receipts.get(me, type, thread));
            if (withAssumed)
                consider(receipts.assumed(me, type, thread));
        }
    return bestId;
}

std::optional<QString> getReadUpTo(const matrix::Client *client, const QString &roomId)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room)
        return std::nullopt;
    const qsizetype pos = positionOf(*room, readReceiptEvent(*room, false));
    if (pos < 0)
        return std::nullopt;
    const QList<matrix::RoomEvent> &events = room->timeline().events();
    // With the receipt at index 5 and only 3 and 7 shown, this answers the event at 3.
    for (qsizetype i = pos; i >= 0; --i)
        if (isShownEvent(events[i]) && !events[i].eventId.isEmpty())
            return events[i].eventId;
    return std::nullopt;
}

QJsonObject readReceiptDiag(const matrix::Client *client, const QString &roomId)
{
    if (!client)
        return {{"err"_L1, u"no client"_s}};
    const matrix::Room *room = client->room(roomId);
    if (!room)
        return {{"err"_L1, u"no room"_s}};
    const QString real = readReceiptEvent(*room, false);
    const QString any = readReceiptEvent(*room, true);
    // An empty id becomes JSON null, so the key stays present when there is no receipt.
    const auto idOrNull = [](const QString &id) { return id.isEmpty() ? QJsonValue() : QJsonValue(id); };
    const matrix::RoomEvent *last = room->timeline().last();
    return {
        {"upToReal"_L1, idOrNull(real)},
        {"upToAny"_L1, idOrNull(any)},
        {"inWindowReal"_L1, positionOf(*room, real) >= 0},
        {"inWindowAny"_L1, positionOf(*room, any) >= 0},
        {"lastEventId"_L1, last ? idOrNull(last->eventId) : QJsonValue()},
        {"timelineLen"_L1, room->timeline().size()},
    };
}

} // namespace quillo::client
