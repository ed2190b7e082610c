#pragma once

#include <QString>

#include <optional>

namespace quillo::matrix {
class Client;
}

// Addresses of homeserver media. Every picture and file goes through the authenticated v1
// endpoints (the access token travels as a header, never in the address); servers that do not
// advertise them (before v1.11) get the legacy /_matrix/media/v3 endpoints instead.
namespace quillo::client {

struct MxcParts
{
    QString server;
    QString mediaId;
};

// "mxc://{server}/{mediaId}" with exactly these two valid parts, else nothing.
std::optional<MxcParts> parseMxc(const QString &uri);

// The edge of a cropped avatar thumbnail shown at display size S: min(round(2 × S), 256).
int avatarThumbnailEdge(double displaySize);

// Each answers "" without a client, or for an empty or malformed address.
QString avatarThumbnailUrl(const matrix::Client *client, const QString &mxc, double displaySize);
QString scaledImageUrl(const matrix::Client *client, const QString &mxc, int width, int height);
QString downloadUrl(const matrix::Client *client, const QString &mxc);

// The homeserver address without trailing slashes, or "" without a client.
QString homeserverBase(const matrix::Client *client);

} // namespace quillo::client
