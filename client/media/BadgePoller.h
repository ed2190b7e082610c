#pragma once

#include "matrix/Result.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace quillo::matrix {
struct HttpResponse;
}

namespace quillo::client {

class AccountBadges;

// A signed-in account that is not active, with the tokens it is polled with.
struct BadgeSession {
    QString homeserver;
    QString userId;
    QString accessToken;
    QString refreshToken; // empty when the account has none
};

// Keeps the unread counts of the inactive accounts in AccountBadges: every period each listed
// session gets one small sync (one poll per account at a time). It renews expired tokens through
// the refresh endpoint, handing new tokens to `storeTokens`, backs off when rate limited, and
// marks an account that can no longer refresh as needing to sign in again. It never reports
// failures.
class BadgePoller : public QObject {
    Q_OBJECT
public:
    using ListSessions = std::function<QList<BadgeSession>()>;
    using StoreTokens
        = std::function<void(const QString &userId, const QString &accessToken, const QString &refreshToken)>;

    static constexpr int kPeriodMs = 60000;
    static constexpr qint64 kDefaultBackoffMs = 90000;
    static constexpr qint64 kMaxBackoffMs = 300000;
    // Dead refreshes in a row that are tolerated before the account must sign in again.
    static constexpr int kDeadAllowed = 1;

    explicit BadgePoller(AccountBadges &badges, QObject *parent = nullptr);
    ~BadgePoller() override;

    // Stops a running poller, polls every listed session now and then every period.
    void start(ListSessions listSessions, StoreTokens storeTokens, int periodMs = kPeriodMs);
    // Stops the timer and abandons the polls in flight.
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    // Drops one account's badge (on switching to it or signing it out).
    void removeEntry(const QString &userId);

    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    // Until when an account is left alone after a rate limit (0 when it is not).
    qint64 backoffUntil(const QString &userId) const { return m_backoffUntil.value(userId); }
    int deadRefreshes(const QString &userId) const { return m_dead.value(userId); }
    bool isPolling(const QString &userId) const { return m_polls.contains(userId); }

signals:
    // A poll of this account ended, whatever its outcome.
    void pollEnded(const QString &userId);

private:
    struct Poll;
    enum class Refresh { Dead, Retry, NewTokens };

    void tick();
    void poll(const BadgeSession &session);
    void sendSync(const std::shared_ptr<Poll> &p);
    void onSync(const std::shared_ptr<Poll> &p, const matrix::HttpResponse &r);
    void refresh(const std::shared_ptr<Poll> &p);
    void onRefresh(const std::shared_ptr<Poll> &p, const matrix::Result<QJsonObject> &r);
    void onDead(const QString &userId);
    void backOff(const QString &userId, const QByteArray &retryAfter);
    void end(const std::shared_ptr<Poll> &p);
    bool current(const std::shared_ptr<Poll> &p) const;
    qint64 now() const;

    AccountBadges &m_badges;
    ListSessions m_list;
    StoreTokens m_store;
    QTimer m_timer;
    QHash<QString, std::shared_ptr<Poll>> m_polls;
    QHash<QString, qint64> m_backoffUntil;
    QHash<QString, int> m_dead;
    std::function<qint64()> m_now;
};

} // namespace quillo::client
