/*
 * Reads a homeserver's versions answer and derives from it which endpoints and features to use.
 * fetchServerSupport() gets the answer, fromVersions() parses it, and the other methods combine
 * atLeast() and feature() on the parsed lists. Some of them also return the newest form while
 * `known` is false.
 */
#include "matrix/api/ServerSupport.h"

#include "matrix/http/HttpClient.h"
#include "matrix/http/Json.h"

#include <QRegularExpression>

namespace quillo::matrix {

using namespace Qt::StringLiterals;

// The feature flags are kept even when no version is listed, so feature() can be true while
// `known` is false.
ServerSupport ServerSupport::fromVersions(const QJsonObject &answer)
{
    ServerSupport s;
    s.versions = json::strings(json::arr(answer, "versions"_L1));
    s.unstableFeatures = json::obj(answer, "unstable_features"_L1);
    // An answer without any version is no answer (a proxy's page, a broken server).
    s.known = !s.versions.isEmpty();
    return s;
}

// One matching entry is enough. Parts are compared as numbers: for atLeast(1, 4), "v1.11" passes
// since 11 >= 4, though as text it would sort lower. "r0.6.1" does not fit the pattern and is
// skipped.
bool ServerSupport::atLeast(int major, int minor) const
{
    static const QRegularExpression re(uR"(^v(\d+)\.(\d+)$)"_s);
    for (const QString &v : versions) {
        const auto m = re.match(v);
        if (!m.hasMatch())
            continue;
        const int ma = m.captured(1).toInt(), mi = m.captured(2).toInt();
        if (ma > major || (ma == major && mi >= minor))
            return true;
    }
    return false;
}

bool ServerSupport::feature(QLatin1String name) const
{
    return json::boolean(unstableFeatures, name);
}

// `known` is left out here on purpose: until the answer is in, this stays false and the sync
// filter keeps its oldest form.
bool ServerSupport::threadNotifications() const
{
    return atLeast(1, 4) || feature("org.matrix.msc3773"_L1);
}

bool ServerSupport::threadedReceipts() const
{
    return !known || atLeast(1, 4) || feature("org.matrix.msc3771"_L1);
}

bool ServerSupport::privateReceipts() const
{
    return !known || atLeast(1, 4) || feature("org.matrix.msc2285.stable"_L1);
}

bool ServerSupport::authenticatedMedia() const
{
    // Unknown yet: the address of today's servers; it is corrected once the answer is in.
    return !known || atLeast(1, 11) || feature("org.matrix.msc3916.stable"_L1);
}

QString ServerSupport::refreshPath() const
{
    // Servers from before v1.3 that issue refresh tokens serve MSC2918's path.
    if (!known || atLeast(1, 3))
        return u"/_matrix/client/v3/refresh"_s;
    return u"/_matrix/client/v1/refresh"_s;
}

bool ServerSupport::extendedProfiles() const
{
    return atLeast(1, 16) || feature("uk.tcpip.msc4133"_L1) || feature("uk.tcpip.msc4133.stable"_L1);
}

// Only meaningful when extendedProfiles() is true, since the unstable prefix is also returned when
// nothing is advertised.
QString ServerSupport::extendedProfilePrefix() const
{
    if (atLeast(1, 16) || feature("uk.tcpip.msc4133.stable"_L1))
        return u"/_matrix/client/v3"_s;
    return u"/_matrix/client/unstable/uk.tcpip.msc4133"_s;
}

void fetchServerSupport(HttpClient &http, Callback<Result<ServerSupport>> done)
{
    HttpRequest req = HttpRequest::get(u"/_matrix/client/versions"_s);
    // No access token is needed, so this can be asked before login.
    req.authenticated = false;
    http.send(std::move(req), Callback<HttpResponse>(&http, [done](HttpResponse r) {
        if (!r.ok())
            done(Result<ServerSupport>::failure(*r.error));
        else
            done(Result<ServerSupport> { ServerSupport::fromVersions(r.json), {} });
    }));
}

} // namespace quillo::matrix
