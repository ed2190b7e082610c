#include "AppKeys.h"

#include "app/frame/EscapeChain.h"
#include "app/router/Router.h"
#include "app/ui/UiStore.h"

#include <QKeyEvent>

namespace quillo::app {

AppKeys::~AppKeys()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void AppKeys::setWindow(QWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
    emit windowChanged();
}

QObject *AppKeys::ui() const
{
    return m_ui;
}

void AppKeys::setUi(QObject *ui)
{
    m_ui = qobject_cast<UiStore *>(ui);
    emit storesChanged();
}

QObject *AppKeys::router() const
{
    return m_router;
}

void AppKeys::setRouter(QObject *router)
{
    m_router = qobject_cast<Router *>(router);
    emit storesChanged();
}

bool AppKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress && m_ui && m_router) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (handleAppKey(*m_ui, *m_router, key->key(), key->modifiers()))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillo::app
