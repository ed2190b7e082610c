#pragma once

#include <QObject>
#include <QPointer>

class QWindow;

namespace quillo::client {
class PresenceTracker;
}

namespace quillo::app {

// Tells the presence tracker what the window does: shown or hidden, focused or not, and the
// user's pointer, key, wheel and touch input anywhere in the application.
class PresenceFeed : public QObject {
    Q_OBJECT
public:
    explicit PresenceFeed(client::PresenceTracker &tracker, QObject *parent = nullptr);
    ~PresenceFeed() override;

    // Follows this window's visibility and focus (the application's input is watched regardless).
    void watchWindow(QWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reportWindow();

    QPointer<client::PresenceTracker> m_tracker;
    QPointer<QWindow> m_window;
};

} // namespace quillo::app
