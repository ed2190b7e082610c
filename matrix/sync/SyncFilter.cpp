/*
 * Builds the nested room filter with its timeline and state parts; without thread support the
 * unread_thread_notifications key is left out altogether, not sent as false.
 */
#include "matrix/sync/SyncFilter.h"

namespace quillo::matrix {

QJsonObject syncFilter(int timelineLimit, const ServerSupport &support)
{
    QJsonObject timeline { { QStringLiteral("limit"), timelineLimit } };
    if (support.threadNotifications())
        timeline.insert(QStringLiteral("unread_thread_notifications"), true);
    const QJsonObject state{{QStringLiteral("lazy_load_members"), false}};
    return QJsonObject{{QStringLiteral("room"), QJsonObject{{QStringLiteral("timeline"), timeline}, {QStringLiteral("state"), state}}}};
}

} // namespace quillo::matrix
