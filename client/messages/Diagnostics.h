#pragma once

#include <QJsonObject>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// For the developer console: every room with notifications or highlights and what its last
// event is, with the sum of their notification counts. Empty figures without a client.
QJsonObject unreadDiag(const matrix::Client *client);

} // namespace quillo::client
