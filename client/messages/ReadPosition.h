#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillo::matrix {
class Client;
class Room;
} // namespace quillo::matrix

namespace quillo::client {

// The event my main-timeline read receipt names (public or private, whichever is later in the
// timeline); receipts only assumed locally count when `withAssumed`. "" when there is none.
QString readReceiptEvent(const matrix::Room &room, bool withAssumed);

// The newest shown message or join notice at or before my latest real read receipt; nothing
// when that receipt's event is not in the live timeline or nothing shown precedes it.
std::optional<QString> getReadUpTo(const matrix::Client *client, const QString &roomId);

// For the developer console: my read receipts with and without assumed ones, and the window.
QJsonObject readReceiptDiag(const matrix::Client *client, const QString &roomId);

} // namespace quillo::client
