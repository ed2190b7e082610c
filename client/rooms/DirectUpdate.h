#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QJsonObject>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// m.direct content with the room added under the user; the same content when it is already there.
QJsonObject directWithRoom(const QJsonObject &direct, const QString &userId, const QString &roomId);

// Adds a room to m.direct under a user: writes the whole content back (nothing when it is
// unchanged), retrying a failing write (five attempts in all), then waits for the new content
// to come back through sync so that reads see it.
void addToDirect(matrix::Client &client, const QString &userId, const QString &roomId,
                 matrix::Callback<matrix::VoidResult> done);

// Pause between write attempts and the longest wait for the sync echo; tests shorten them.
struct DirectUpdateTiming
{
    int retryDelayMs = 1000;
    int syncWaitMs = 15000;
};
DirectUpdateTiming &directUpdateTiming();

} // namespace quillo::client
