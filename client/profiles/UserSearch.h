#pragma once

#include "matrix/Async.h"

#include <QList>
#include <QObject>
#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

inline constexpr int USER_SEARCH_LIMIT = 20;

struct UserSearchResult {
    Q_GADGET
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
public:
    QString userId;
    QString displayName; // the user id when the user has no name
    QString avatarUrl; // thumbnail address (96)

    bool operator==(const UserSearchResult &) const = default;
};

// "@", a local part, ":" and a server name with at least one ".".
bool looksLikeFullUserId(const QString &term);

// A full user id typed in comes first (with its profile), then the directory's matches; the own
// user is left out. Empty without a client or for a blank term; a failed search adds nothing.
void searchUsers(matrix::Client *client, const QString &term, matrix::Callback<QList<UserSearchResult>> done);

} // namespace quillo::client
