#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QJsonObject>
#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Answers the server's event id of a sent message, or the error that left it "failed".
using SendDone = matrix::Callback<matrix::Result<QString>>;

// Follows one queued event of the send queue until the server has it or it failed (then the
// echo stays in the timeline as "failed"). A cancelled event ends with a Cancelled error.
void trackSend(matrix::Client *client, const QString &txnId, SendDone done);

// Queues an event and follows it.
void queueAndTrack(matrix::Client *client, const QString &roomId, const QString &type,
    const QJsonObject &content, SendDone done);

} // namespace quillo::client
