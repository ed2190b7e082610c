/*
 * Broadcasts a count on the bus as a LauncherEntry Update signal, which carries the desktop file's
 * address and a map of properties.
 */
#include "shell/host/LauncherBadge.h"

#include "shell/Identity.h"

#include <QDBusMessage>

namespace quillo::shell {

LauncherBadge::LauncherBadge(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

void LauncherBadge::setCount(int count)
{
    if (!m_bus.isConnected())
        return;
    auto signal = QDBusMessage::createSignal(QStringLiteral("/com/quillo/chat/launcher"),
                                             QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                             QStringLiteral("Update"));
    // At 0 or below the count goes out as 0 with count-visible false, which hides a number shown
    // earlier.
    const QVariantMap properties{
        {QStringLiteral("count"), qint64(std::max(0, count))},
        {QStringLiteral("count-visible"), count > 0},
    };
    signal << QStringLiteral("application://%1.desktop").arg(QString::fromLatin1(Identity::identifier)) << properties;
    m_bus.send(signal);
}

} // namespace quillo::shell
