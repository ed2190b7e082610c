#pragma once

#include "shell/host/HostBackends.h"

#include <QDBusConnection>

namespace quillo::shell {

// Desktop notifications through org.freedesktop.Notifications on the given bus.
// "granted" once the service answers, "default" while it does not, "unsupported" without a bus.
class FreedesktopNotifier : public NotificationBackend
{
    Q_OBJECT
public:
    explicit FreedesktopNotifier(QDBusConnection bus, int timeoutMs = 3000, QObject *parent = nullptr);

    void query() override;
    void show(const QString &title, const QString &body) override;

    // Servers with "body-markup" read the body as HTML; message text must stay text there.
    static QString bodyFor(const QString &body, bool serverReadsMarkup);

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
    // Until the server says otherwise, assume it reads markup: escaping is the safe side.
    bool m_markup = true;
};

} // namespace quillo::shell
