#pragma once

#include <QString>
#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// What the running client knows of a user without asking the server: the name and picture of
// their presence, else of their membership in a joined room.
struct KnownUser {
    QString displayName; // "" when none is known
    QString avatarMxc;
};

// Absent when the client has seen neither presence nor a membership of the user.
std::optional<KnownUser> knownUser(const matrix::Client *client, const QString &userId);

// "@alice:example.org" → "alice"; anything without the "@…:" form is answered as it is.
QString localPart(const QString &userId);

} // namespace quillo::client
