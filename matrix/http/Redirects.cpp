/*
 * Compares origins by scheme, host and effective port, and uses that to let redirects stay on a
 * plain http homeserver.
 */
#include "matrix/http/Redirects.h"

namespace quillo::matrix {

namespace {
int portOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // An explicit port wins over the default, so https on port 443 equals https with no port.
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}
} // namespace

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.isValid() && b.isValid() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

bool redirectAllowed(const QUrl &target, const QUrl &homeserver)
{
    // Embedded credentials are refused even on the homeserver's own origin.
    if (!target.isValid() || target.host().isEmpty() || !target.userInfo().isEmpty())
        return false;
    return target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        || sameOrigin(target, homeserver);
}

} // namespace quillo::matrix
