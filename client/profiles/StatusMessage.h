#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

inline constexpr int STATUS_RETRY_DEFAULT_MS = 1500;
inline constexpr int STATUS_RETRY_MAX_MS = 11000;
inline constexpr int STATUS_MAX_RETRIES = 5;

// The one last set in this session, else the status the client knows for the own user, else "".
QString getMyStatusMessage(const matrix::Client *client);

// Trims and remembers the text, then publishes it with presence "online". A rate-limited answer
// is retried after the server's wait (STATUS_MAX_RETRIES times); other failures reach the caller.
// Without a client it does nothing.
void setMyStatusMessage(
    matrix::Client *client, const QString &text, matrix::Callback<matrix::VoidResult> done = {});

// The wait before sending again after a 429 that asked for `retryAfterMs` (-1 when it did not).
int statusRetryDelayMs(int retryAfterMs);

} // namespace quillo::client
