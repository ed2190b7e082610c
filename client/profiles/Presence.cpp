/*
 * Turns the presence the client holds for a user into one word for display. When the presence is
 * neither offline nor unavailable and is not marked currently active, the time of last activity
 * decides between online and idle.
 */
#include "client/profiles/Presence.h"

#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QDateTime>

namespace quillo::client {

using namespace Qt::StringLiterals;

std::optional<qint64> lastActiveTs(const matrix::Client *client, const QString &userId)
{
    if (!client)
        return std::nullopt;
    const QJsonObject p = client->presence(userId);
    const auto ago = matrix::json::integer(p, "last_active_ago"_L1);
    const qint64 received = client->presenceReceivedAt(userId);
    if (!ago || *ago < 0 || received <= 0)
        return std::nullopt;
    // The age counts back from when the presence was received. Received at 1000000 with an age of
    // 200000 gives 800000; getPresence then answers online at 1050000 (250000 ago) but idle at
    // 1100000, since exactly 300000 is outside the window.
    const qint64 ts = received - *ago;
    return ts > 0 ? std::optional<qint64>(ts) : std::nullopt;
}

QString getPresence(const matrix::Client *client, const QString &userId, std::optional<qint64> nowMs)
{
    if (!client || userId.isEmpty())
        return u"unknown"_s;
    const QJsonObject p = client->presence(userId);
    const QString presence = matrix::json::str(p, "presence"_L1);
    if (presence.isEmpty())
        return u"unknown"_s;
    if (presence == "offline"_L1)
        return u"offline"_s;
    if (presence == "unavailable"_L1)
        return u"idle"_s;
    if (matrix::json::boolean(p, "currently_active"_L1))
        return u"online"_s;
    if (const auto ts = lastActiveTs(client, userId)) {
        const qint64 now = nowMs.value_or(QDateTime::currentMSecsSinceEpoch());
        if (now - *ts < PRESENCE_ACTIVE_WINDOW_MS)
            return u"online"_s;
    }
    return u"idle"_s;
}

} // namespace quillo::client
