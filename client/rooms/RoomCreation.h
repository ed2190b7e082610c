#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QJsonObject>
#include <QStringList>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

using RoomIdDone = matrix::Callback<matrix::Result<QString>>;

// The createRoom bodies, apart so that their exact shape can be checked without a server.
QJsonObject spaceCreationBody(const QString &name, bool isPublic);
QJsonObject channelCreationBody(const QString &name, bool encrypted);
QJsonObject groupCreationBody(const QStringList &userIds, const QString &name);
QJsonObject directCreationBody(const QString &userId);

// Each answers the new room id, or "Not connected" without a client.
void createSpace(matrix::Client *client, const QString &name, bool isPublic, RoomIdDone done);
void createChannel(matrix::Client *client, const QString &name, bool encrypted, RoomIdDone done);
void createGroup(matrix::Client *client, const QStringList &userIds, const QString &name, RoomIdDone done);

// POST /createRoom with any body; answers the new room id.
void createRoom(matrix::Client &client, const QJsonObject &body, RoomIdDone done);

} // namespace quillo::client
