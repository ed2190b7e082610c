#pragma once

#include "core/Host.h"
#include "shell/host/HostBackends.h"

namespace quillo::shell {

// The views' one door to the desktop. Platform calls go through the backends; whatever they
// refuse or fail is swallowed here, so the views only ever see a state or a `false`.
class HostServices : public core::Host
{
    Q_OBJECT
public:
    explicit HostServices(HostBackends backends, QObject *parent = nullptr);
    ~HostServices() override;

    // http:, https: and mailto: in any letter case, and only a well-formed address.
    static bool isOpenableAddress(const QString &address);

    QString notificationPermission() const override { return m_permission; }
    QString windowTitle() const override;
    int badgeCount() const override { return m_badge; }

    void queryNotificationPermission() override;
    void requestNotificationPermission() override;
    void notify(const QString &title, const QString &body) override;
    bool openExternal(const QString &address) override;
    void setBadge(int count) override;

private:
    void onAnswered(const QString &permission);

    HostBackends m_backends;
    QString m_permission = QStringLiteral("default");
    int m_badge = 0;
    // Queries answer in the order they were sent; a request is settled by the answer to its own
    // query, never by one that was already on its way when it was made.
    quint64 m_queriesSent = 0;
    quint64 m_answersSeen = 0;
    quint64 m_requestQuery = 0; // 0: no request waiting
};

} // namespace quillo::shell
