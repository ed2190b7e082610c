#pragma once

#include "client/rooms/RoomRecords.h"
#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QJsonObject>

#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

QList<PublicRoomItem> publicRoomsFrom(const matrix::Client *client, const QJsonObject &answer);

// My server's public room directory, all of it (first 40) or filtered by the text.
void searchPublicRooms(matrix::Client *client, const QString &text, matrix::Callback<matrix::Result<QList<PublicRoomItem>>> done);
// A room's summary seen from outside; nothing on any failure.
void getRoomPreview(matrix::Client *client, const QString &idOrAlias, matrix::Callback<std::optional<RoomPreviewInfo>> done);

} // namespace quillo::client
