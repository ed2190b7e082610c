#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QJsonObject>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// The push-rule request a mute change needs, from the room's current rule.
enum class MuteStep { Nothing, Put, DeleteThenPut, Delete };
MuteStep muteStep(const QJsonObject &currentRule, bool mute);

// Mutes or unmutes a room through its room push rule, then fetches the push rules again so
// that reads see the change (also after a failed change, whose error is then reported).
void setRoomMuted(matrix::Client *client, const QString &roomId, bool mute, matrix::Callback<matrix::VoidResult> done);

} // namespace quillo::client
