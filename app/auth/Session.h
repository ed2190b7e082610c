#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace quillo::core {
class LocalStorage;
}

namespace quillo::app {

// One signed-in account. The user id is the key; it is unique in a SessionList.
struct Session {
    QString homeserver; // scheme, host and optional port, no trailing "/"
    QString userId;
    std::optional<QString> deviceId;
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> cryptoPrefix;

    bool operator==(const Session &) const = default;

    // Without tokens unless asked: the device file never holds them.
    QJsonObject toJson(bool withTokens = false) const;
    // A record without a user id or homeserver is unusable and reads as absent.
    static std::optional<Session> fromJson(const QJsonObject &json);

    // For views: no tokens, plus the parts the account rows show.
    QVariantMap toVariant() const;
};

struct SessionList {
    QString activeUserId;
    QList<Session> sessions;

    bool operator==(const SessionList &) const = default;

    int indexOf(const QString &userId) const;
    const Session *active() const;
};

// The device keys of the list; "quillo.session" is the single record of older versions.
inline constexpr QLatin1String kSessionsKey("quillo.sessions");
inline constexpr QLatin1String kLegacySessionKey("quillo.session");

// Reads "quillo.sessions", or the older single record when that is absent or unreadable.
// Unreadable JSON counts as an empty list. Tokens found in a stored record are kept.
SessionList readSessionList(const core::LocalStorage &storage);
// Writes the list without tokens and drops the older key.
void writeSessionList(core::LocalStorage &storage, const SessionList &list);

// "@alice:example.org" gives "alice".
QString localPart(const QString &userId);

} // namespace quillo::app
