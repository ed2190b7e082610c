#pragma once

#include "matrix/Async.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Another user's public profile; `avatarUrl` is the thumbnail address at display size 96.
struct RemoteProfile {
    Q_GADGET
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
public:
    QString displayName;
    QString avatarUrl;

    bool operator==(const RemoteProfile &) const = default;
};

// Remote profiles read during this run of the program, kept across account switches. A failed
// lookup is kept as "none" so an unknown user is not asked for again and again.
class RemoteProfileCache {
public:
    static RemoteProfileCache &instance();

    // Absent when the user was never looked up; holds nullopt for a cached failure.
    std::optional<std::optional<RemoteProfile>> find(const QString &userId) const;
    void store(const QString &userId, std::optional<RemoteProfile> profile);
    void clear() { m_entries.clear(); }

private:
    QHash<QString, std::optional<RemoteProfile>> m_entries;
};

// Answers the cached profile at once, else reads GET /profile/{userId}; null without a client
// or when the lookup fails.
void getRemoteProfile(
    matrix::Client *client, const QString &userId, matrix::Callback<std::optional<RemoteProfile>> done);

} // namespace quillo::client
