#pragma once

#include "matrix/Async.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

struct EventChecks;

inline constexpr int PRESENCE_IDLE_AFTER_MS = 300000;
inline constexpr int PRESENCE_ACTIVITY_THROTTLE_MS = 1000;

// Publishes the user's own presence from what the window reports: "online" while the window is
// visible, focused and used, "unavailable" once hidden, unfocused or left alone for five minutes.
// One tracker serves the running client; starting it again moves it to the new client.
class PresenceTracker : public QObject {
    Q_OBJECT
public:
    // Sends presence P; answers whether the server took it.
    using Publisher = std::function<void(matrix::Client &, const QString &presence, matrix::Callback<bool>)>;

    explicit PresenceTracker(QObject *parent = nullptr);

    // Tests replace the clock and the request.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    void setPublisher(Publisher publisher) { m_publish = std::move(publisher); }

    void start(matrix::Client &client);
    void stop();
    bool isRunning() const { return !m_client.isNull(); }

    // What the window reports.
    void setVisible(bool visible);
    void setFocused(bool focused);
    // Both at once, for a window whose visibility and focus change together (one transition).
    void setWindowState(bool visible, bool focused);
    // A pointer press, key press, wheel, touch start or mouse move.
    void activity();

    void goIdle();
    void goActive();

    // The value published last and not failed since; empty when none.
    QString lastPublished() const { return m_last.value_or(QString()); }
    bool idleTimerRunning() const { return m_idle.isActive(); }
    int idleTimerInterval() const { return m_idle.interval(); }

    // Hands the tracker to the chat client's start and stop.
    void attachTo(EventChecks &checks);

signals:
    void published(const QString &presence);

private:
    void publish(const QString &presence);
    qint64 now() const;
    static void sendPresence(matrix::Client &client, const QString &presence, matrix::Callback<bool> done);

    QPointer<matrix::Client> m_client;
    std::optional<QString> m_last;
    bool m_visible = true;
    bool m_focused = true;
    std::optional<qint64> m_lastActivity;
    QTimer m_idle;
    std::function<qint64()> m_now;
    Publisher m_publish;
    quint64 m_generation = 0;
};

} // namespace quillo::client
