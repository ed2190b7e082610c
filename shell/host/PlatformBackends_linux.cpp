#include "shell/host/FreedesktopNotifier.h"
#include "shell/host/HostBackends.h"
#include "shell/host/LauncherBadge.h"

#include <QDBusConnection>
#include <QDesktopServices>

namespace quillo::shell {

HostBackends platformHostBackends()
{
    // Without a session bus this connection is simply not connected; every backend copes.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    HostBackends backends;
    backends.notifications = std::make_unique<FreedesktopNotifier>(bus);
    backends.badge = std::make_unique<LauncherBadge>(bus);
    backends.open = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return backends;
}

} // namespace quillo::shell
