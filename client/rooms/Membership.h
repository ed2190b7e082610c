#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QStringList>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Joins an invited room; a DM invitation also lands in m.direct under its inviter.
void acceptInvite(matrix::Client *client, const QString &roomId, matrix::Callback<matrix::VoidResult> done);
void declineInvite(matrix::Client *client, const QString &roomId, matrix::Callback<matrix::VoidResult> done);
void leaveRoom(matrix::Client *client, const QString &roomId, matrix::Callback<matrix::VoidResult> done);
// Joins by id or alias without via servers; answers the joined room id.
void joinPublicRoom(matrix::Client *client, const QString &idOrAlias, matrix::Callback<matrix::Result<QString>> done);
// Joins the space, then each listed room not joined yet, one after another; only a failure to
// join the space itself is reported.
void joinSpaceWithChannels(matrix::Client *client, const QString &spaceId, const QStringList &roomIds,
                           matrix::Callback<matrix::VoidResult> done);

} // namespace quillo::client
