#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QObject>
#include <QString>
#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// The signed-in user's own profile as the views show it; `avatarUrl` is a thumbnail address (96).
struct MyProfile {
    Q_GADGET
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
public:
    QString userId;
    QString displayName;
    QString avatarUrl;
};

// Null without a client. The name: as last read from the server, else the one the client knows
// when it is not just the user id, else the local part.
std::optional<MyProfile> getMyProfile(const matrix::Client *client);

// Reads the own profile into the account's state; failures are ignored.
void loadMyProfileFromServer(matrix::Client *client, matrix::Callback<matrix::VoidResult> done = {});

// Server failures reach the caller; without a client these do nothing.
void setDisplayName(matrix::Client *client, const QString &name, matrix::Callback<matrix::VoidResult> done);
// Uploads the picture with its name and type and makes it the avatar.
void setMyAvatar(matrix::Client *client, const QByteArray &bytes, const QString &fileName,
    const QString &mimeType, matrix::Callback<matrix::VoidResult> done);

} // namespace quillo::client
