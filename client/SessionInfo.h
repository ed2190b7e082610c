#pragma once

#include <QString>

#include <optional>

namespace quillo::client {

// The parts of a signed-in session that the chat client needs to start.
struct SessionInfo
{
    QString homeserver;
    QString userId;
    std::optional<QString> deviceId;
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> cryptoPrefix;
};

// "quillo-sync:{userId}|{deviceId}", device id empty when unknown.
inline QString syncCacheName(const QString &userId, const QString &deviceId)
{
    return QStringLiteral("quillo-sync:") + userId + QLatin1Char('|') + deviceId;
}

} // namespace quillo::client
