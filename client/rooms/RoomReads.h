#pragma once

#include <QJsonObject>
#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// The account's room-specific push rule for a room (global set, rule id = room id); empty when
// there is none or the push rules are not loaded.
QJsonObject roomPushRule(const matrix::Client *client, const QString &roomId);
// A room rule that is enabled and never notifies ("dont_notify", or no actions at all, the form
// of current Matrix versions).
bool isRoomMuted(const matrix::Client *client, const QString &roomId);
bool ruleMutes(const QJsonObject &rule);

// URL previews stay on unless the room turned them off; false for an unknown room.
bool roomPreviewsEnabled(const matrix::Client *client, const QString &roomId);

// A permalink to the room: its canonical alias, else its id with "?via=" my server.
QString getRoomLink(const matrix::Client *client, const QString &roomId);

} // namespace quillo::client
