#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// What this account's profile was when we last read or set it. It hangs on the running Matrix
// client, and every start of the chat client makes a new client, so it begins empty per start.
class AccountProfileState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The state of a client; created on first use. Null without a client.
    static AccountProfileState *of(matrix::Client *client);
    // Without creating it (reads must not change anything).
    static const AccountProfileState *find(const matrix::Client *client);

    std::optional<QString> avatarMxc; // as last read from or set on the server
    std::optional<QString> displayName; // as last read from or set on the server
    std::optional<QString> statusMessage; // as last set in this session ("" when cleared)
};

} // namespace quillo::client
