#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace quillo::shell {

// The platform side of desktop notifications.
class NotificationBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Asks whether notifications can be shown. Always answers later, through `answered`, with
    // "granted", "default" (the system does not grant) or "unsupported" (it cannot be asked).
    virtual void query() = 0;
    // Fire and forget: failures are the backend's to swallow.
    virtual void show(const QString &title, const QString &body) = 0;

signals:
    void answered(const QString &permission);
};

// The platform side of the application badge.
class BadgeBackend
{
public:
    virtual ~BadgeBackend() = default;
    // 0 removes the badge.
    virtual void setCount(int count) = 0;
};

// Hands an address to the system's default handler; answers whether the system took it.
using AddressOpener = std::function<bool(const QUrl &)>;

struct HostBackends
{
    std::unique_ptr<NotificationBackend> notifications;
    std::unique_ptr<BadgeBackend> badge;
    AddressOpener open;
};

// The services of the platform this program runs on.
HostBackends platformHostBackends();

} // namespace quillo::shell
