#pragma once

#include "core/Host.h"

#include <QStringList>

namespace quillo::test {

// Records what the frame asks of the desktop.
class FakeHost : public core::Host {
    Q_OBJECT
public:
    using core::Host::Host;

    QString notificationPermission() const override { return QStringLiteral("default"); }
    QString windowTitle() const override { return QStringLiteral("Quillo Chat"); }
    int badgeCount() const override { return 0; }
    void queryNotificationPermission() override { }
    void requestNotificationPermission() override { }
    void notify(const QString &, const QString &) override { }
    bool openExternal(const QString &address) override
    {
        opened << address;
        return true;
    }
    void setBadge(int count) override { badge = count; }

    QStringList opened;
    int badge = -1; // the last count set; -1 before any
};

} // namespace quillo::test
