#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// How long a typing notice lasts on the server unless renewed or withdrawn.
inline constexpr int TYPING_TIMEOUT_MS = 4000;

// Tells the room that I am typing (for TYPING_TIMEOUT_MS) or stopped.
void sendTyping(matrix::Client *client, const QString &roomId, bool typing,
    matrix::Callback<matrix::VoidResult> done = {});

} // namespace quillo::client
