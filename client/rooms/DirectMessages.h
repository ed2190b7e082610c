#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// A joined, unnamed room whose joined and invited members are exactly me and the user; the one
// with the newest event when there are several; "" when none.
QString existingDirectRoom(const matrix::Client &client, const QString &userId);

// The DM with a user: an existing one, the one being created right now for that user, or a new
// encrypted one (its partner on another server is looked up first, so that a wrong handle fails
// before any room exists).
void startDirectMessage(matrix::Client *client, const QString &userId, matrix::Callback<matrix::Result<QString>> done);

// Creations under way (user ids); for tests.
int directCreationsInFlight();

} // namespace quillo::client
