#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace quillo::matrix {

class HttpClient;

// What a homeserver speaks, read from its GET /_matrix/client/versions answer. Anything that came
// with a later client-server version, or behind an unstable feature flag, is used only when the
// server advertises it; otherwise the older form older Matrix servers speak is used:
// - thread notification counts in the sync filter: from v1.4 or org.matrix.msc3773; else room
//   counts only (which then include thread events);
// - threaded read receipts: from v1.4 or org.matrix.msc3771; else unthreaded receipts;
// - private read receipts: from v1.4 or org.matrix.msc2285.stable; else public "m.read";
// - authenticated media: from v1.11 or org.matrix.msc3916.stable; else the legacy
//   /_matrix/media/v3 download and thumbnail endpoints;
// - token refresh: /_matrix/client/v3/refresh from v1.3; else MSC2918's /_matrix/client/v1/refresh;
// - extended profiles: the v3 prefix from v1.16 or uk.tcpip.msc4133.stable; the unstable prefix
//   with uk.tcpip.msc4133; else none.
// Before the answer arrives (`known` false) the newest forms are assumed, except in the sync
// filter, which an older server refuses as a whole (the oldest form is used there).
struct ServerSupport {
    QStringList versions;
    QJsonObject unstableFeatures;
    bool known = false;

    static ServerSupport fromVersions(const QJsonObject &answer);

    // Advertises v{major}.{minor} or a later version ("r0.x" counts as older than v1.1).
    bool atLeast(int major, int minor) const;
    // unstable_features[name] is true.
    bool feature(QLatin1String name) const;

    bool threadNotifications() const;
    bool threadedReceipts() const;
    bool privateReceipts() const;
    bool authenticatedMedia() const;
    QString refreshPath() const;
    bool extendedProfiles() const;
    QString extendedProfilePrefix() const;
};

// GET /_matrix/client/versions (no access token).
void fetchServerSupport(HttpClient &http, Callback<Result<ServerSupport>> done);

} // namespace quillo::matrix
