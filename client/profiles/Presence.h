#pragma once

#include <QString>
#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Someone who was active this recently still counts as online.
inline constexpr qint64 PRESENCE_ACTIVE_WINDOW_MS = 300000;

// "online", "idle", "offline" or "unknown" (no client, unknown user, no presence received).
// `nowMs` replaces the clock in tests.
QString getPresence(
    const matrix::Client *client, const QString &userId, std::optional<qint64> nowMs = std::nullopt);

// When the user was last active (ms since 1970), when the presence says and it is above 0.
std::optional<qint64> lastActiveTs(const matrix::Client *client, const QString &userId);

} // namespace quillo::client
