#pragma once

#include "matrix/Async.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace quillo::matrix {
class Client;
}

// Loading homeserver media with the account's access token. Every answer is a string: a local
// address or data URL, or "" on any failure (no client, refused address, failed request,
// oversized file, failed decryption).
namespace quillo::client {

// Largest file kept in memory by loadAuthedMedia.
inline constexpr qint64 kMaxLoadedMediaBytes = 50LL * 1024 * 1024;
// Largest file turned into a data URL.
inline constexpr qint64 kMaxDataUrlBytes = 512 * 1024;

// The local address ("image://media/<n>") of the media at a homeserver address, loaded once for
// the program's life. With `encrypted` (the `file` object of an encrypted attachment) the bytes
// are checked against its hash and decrypted; they are cached under "enc:" + address.
// Loads of the same key share one request. A cached entry answers before this returns.
void loadAuthedMedia(matrix::Client *client, const QString &url, matrix::Callback<QString> done);
void loadAuthedMedia(matrix::Client *client, const QString &url, const std::optional<QJsonObject> &encrypted,
    matrix::Callback<QString> done);

// The file at a homeserver address as a data URL; not cached.
void fetchMediaDataUrl(matrix::Client *client, const QString &url, matrix::Callback<QString> done);

// The user's profile picture (avatar thumbnail at display size 96) as a data URL.
void fetchAccountAvatarDataUrl(matrix::Client *client, const QString &userId, matrix::Callback<QString> done);

} // namespace quillo::client
