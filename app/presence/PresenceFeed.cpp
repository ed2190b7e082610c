/*
 * Passes window state and user input on to the presence tracker. An event filter on the
 * application reports input while this object lives, and watchWindow picks the one window whose
 * visibility and focus count. Both do nothing once the tracker is gone.
 */
#include "app/presence/PresenceFeed.h"

#include "client/presence/PresenceTracker.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace quillo::app {

PresenceFeed::PresenceFeed(client::PresenceTracker &tracker, QObject *parent)
    : QObject(parent)
    , m_tracker(&tracker)
{
    if (qApp)
        qApp->installEventFilter(this);
}

PresenceFeed::~PresenceFeed()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void PresenceFeed::watchWindow(QWindow *window)
{
    // Stops the previous window's signals from reporting.
    if (m_window)
        m_window->disconnect(this);
    m_window = window;
    if (!window)
        return;
    connect(window, &QWindow::visibilityChanged, this, [this] { reportWindow(); });
    connect(window, &QWindow::activeChanged, this, [this] { reportWindow(); });
    // The signals tell only of changes, so the starting state is sent here.
    reportWindow();
}

void PresenceFeed::reportWindow()
{
    if (!m_tracker || !m_window)
        return;
    const QWindow::Visibility v = m_window->visibility();
    // A maximized window without focus is reported as shown but not active.
    m_tracker->setWindowState(v != QWindow::Hidden && v != QWindow::Minimized, m_window->isActive());
}

bool PresenceFeed::eventFilter(QObject *watched, QEvent *event)
{
    // Only events aimed at windows: the same input also travels through every item beneath.
    if (m_tracker && watched && watched->isWindowType()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::MouseMove:
            m_tracker->activity();
            break;
        default:
            break;
        }
    }
    // The base returns false, so the input still reaches its window.
    return QObject::eventFilter(watched, event);
}

} // namespace quillo::app
