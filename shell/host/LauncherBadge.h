#pragma once

#include "shell/host/HostBackends.h"

#include <QDBusConnection>

namespace quillo::shell {

// The launcher count that docks (Plasma, Dash to Dock, ...) read from the LauncherEntry signal.
// A broadcast: with nobody listening it costs nothing and changes nothing.
class LauncherBadge : public BadgeBackend
{
public:
    explicit LauncherBadge(QDBusConnection bus);
    void setCount(int count) override;

private:
    QDBusConnection m_bus;
};

} // namespace quillo::shell
