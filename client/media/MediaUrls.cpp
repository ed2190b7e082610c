/*
 * Turns mxc URIs into HTTP addresses on the client's homeserver, for thumbnails and whole files.
 * The public URL functions differ in the endpoint kind and the query they build; mediaUrl does the
 * rest by finding the base address, splitting the URI and choosing the path prefix. A URL that
 * cannot be built comes back as an empty string.
 */
#include "client/media/MediaUrls.h"

#include "matrix/Client.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

// A server name as Matrix defines it: a DNS name, an IPv4 address or a bracketed IPv6
// address, with an optional port.
bool validServerName(const QString &s)
{
    static const QRegularExpression re(
        uR"(^(?:[A-Za-z0-9.\-]{1,255}|\[[0-9A-Fa-f:.]{2,45}\])(?::[0-9]{1,5})?$)"_s);
    return re.match(s).hasMatch();
}

bool validMediaId(const QString &s)
{
    static const QRegularExpression re(uR"(^[A-Za-z0-9_\-]+$)"_s);
    return re.match(s).hasMatch();
}

QString mediaUrl(const matrix::Client *client, const QString &mxc, const QString &kind, QUrlQuery query)
{
    const QString base = homeserverBase(client);
    const auto parts = parseMxc(mxc);
    // homeserverBase answers "" for a null client, so this check also guards the use of client
    // below.
    if (base.isEmpty() || !parts)
        return {};
    query.addQueryItem(u"allow_redirect"_s, u"true"_s);
    // Servers without authenticated media serve the same files under the legacy prefix.
    const QString prefix = client->serverSupport().authenticatedMedia() ? u"/_matrix/client/v1/media/"_s
                                                                        : u"/_matrix/media/v3/"_s;
    return base + prefix + kind + u'/' + parts->server + u'/' + parts->mediaId + u'?'
        + query.toString(QUrl::FullyEncoded);
}

} // namespace

std::optional<MxcParts> parseMxc(const QString &uri)
{
    if (!uri.startsWith("mxc://"_L1))
        return std::nullopt;
    const QStringList parts = uri.mid(6).split(u'/');
    if (parts.size() != 2 || !validServerName(parts[0]) || !validMediaId(parts[1]))
        return std::nullopt;
    return MxcParts{parts[0], parts[1]};
}

int avatarThumbnailEdge(double displaySize)
{
    // Two pixels per display unit, capped: 48 asks for 96, 96 for 192, and 200 would be 400 but
    // gives 256.
    return std::min(static_cast<int>(std::lround(2 * displaySize)), 256);
}

QString homeserverBase(const matrix::Client *client)
{
    if (!client)
        return {};
    QString base = client->homeserver().toString(QUrl::FullyEncoded);
    // mediaUrl appends a path that begins with "/", so a slash left here would be doubled.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QString avatarThumbnailUrl(const matrix::Client *client, const QString &mxc, double displaySize)
{
    const QString edge = QString::number(avatarThumbnailEdge(displaySize));
    QUrlQuery q;
    q.addQueryItem(u"width"_s, edge);
    q.addQueryItem(u"height"_s, edge);
    q.addQueryItem(u"method"_s, u"crop"_s);
    return mediaUrl(client, mxc, u"thumbnail"_s, q);
}

QString scaledImageUrl(const matrix::Client *client, const QString &mxc, int width, int height)
{
    QUrlQuery q;
    q.addQueryItem(u"width"_s, QString::number(width));
    q.addQueryItem(u"height"_s, QString::number(height));
    q.addQueryItem(u"method"_s, u"scale"_s);
    return mediaUrl(client, mxc, u"thumbnail"_s, q);
}

QString downloadUrl(const matrix::Client *client, const QString &mxc)
{
    return mediaUrl(client, mxc, u"download"_s, {});
}

} // namespace quillo::client
