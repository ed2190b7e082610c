#pragma once

#include <QObject>
#include <QString>

namespace quillo::core {

// The only door from the views to the desktop: notifications, opening addresses outside the
// program, and the application badge. The shell provides the implementation; every call is
// wrapped there, so a refused or failing host call never reaches the user.
class Host : public QObject
{
    Q_OBJECT
    // "granted", "default" or "unsupported"; "default" until the first query answers.
    Q_PROPERTY(QString notificationPermission READ notificationPermission NOTIFY notificationPermissionChanged)
    // "({N}) Quillo Chat" while N > 0 notifications are unread, "Quillo Chat" otherwise.
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY windowTitleChanged)
    Q_PROPERTY(int badgeCount READ badgeCount NOTIFY windowTitleChanged)
public:
    using QObject::QObject;

    virtual QString notificationPermission() const = 0;
    virtual QString windowTitle() const = 0;
    virtual int badgeCount() const = 0;

    // Asks the system again; the answer arrives through notificationPermissionChanged.
    Q_INVOKABLE virtual void queryNotificationPermission() = 0;
    // Asks for permission where the system can; answers through requestFinished(granted).
    Q_INVOKABLE virtual void requestNotificationPermission() = 0;
    Q_INVOKABLE virtual void notify(const QString &title, const QString &body) = 0;
    // Opens http:, https: and mailto: addresses (any letter case) outside the program;
    // anything else is ignored. Answers whether the address was handed on.
    Q_INVOKABLE virtual bool openExternal(const QString &address) = 0;
    // A count above 0 shows it; 0 removes the badge.
    Q_INVOKABLE virtual void setBadge(int count) = 0;

signals:
    void notificationPermissionChanged();
    void windowTitleChanged();
    void requestFinished(bool granted);
};

} // namespace quillo::core
