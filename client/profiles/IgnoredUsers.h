#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

inline constexpr auto IGNORED_USERS_TYPE = "m.ignored_user_list";

// Whether the user is on the account's ignore list; false without a client.
bool isUserIgnored(const matrix::Client *client, const QString &userId);

// Adds the user to the ignore list or removes them, keeping everything else in it. Server
// failures reach the caller; without a client it does nothing.
void setUserIgnored(matrix::Client *client, const QString &userId, bool ignored,
    matrix::Callback<matrix::VoidResult> done = {});

} // namespace quillo::client
