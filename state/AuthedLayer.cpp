/*
 * Ties the chat store to whoever is signed in. componentComplete() connects the objects set from
 * QML; from then on follow() starts or resets the store as the sessions change, showCount() passes
 * the unread count to the host, and followFocus() tells the store whether the window is active.
 * The chat store and the sessions must be set before completion, because their signals are
 * connected only there.
 */
#include "state/AuthedLayer.h"

#include "core/Host.h"
#include "state/ChatStore.h"
#include "state/SessionSource.h"

#include <QWindow>

namespace quillo::state {

AuthedLayer::AuthedLayer(QObject *parent)
    : QObject(parent)
{
}

AuthedLayer::~AuthedLayer()
{
    if (m_sessions)
        m_sessions->setBadgePolling(false);
    if (m_chat)
        m_chat->reset();
    // Comes last, because reset() announces new lists and showCount() is still connected at that
    // point.
    if (m_host)
        m_host->setBadge(0);
}

QObject *AuthedLayer::chatObject() const
{
    return m_chat;
}
void AuthedLayer::setChatObject(QObject *chat)
{
    m_chat = qobject_cast<ChatStore *>(chat);
    emit wiringChanged();
}
QObject *AuthedLayer::sessionsObject() const
{
    return m_sessions;
}
void AuthedLayer::setSessionsObject(QObject *sessions)
{
    m_sessions = qobject_cast<SessionSource *>(sessions);
    emit wiringChanged();
}
QObject *AuthedLayer::hostObject() const
{
    return m_host;
}
void AuthedLayer::setHostObject(QObject *host)
{
    m_host = qobject_cast<core::Host *>(host);
    emit wiringChanged();
}
QObject *AuthedLayer::windowObject() const
{
    return m_window;
}
void AuthedLayer::setWindowObject(QObject *window)
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (auto *w = qobject_cast<QWindow *>(window))
        connect(w, &QWindow::activeChanged, this, &AuthedLayer::followFocus);
    if (m_complete)
        followFocus();
    emit wiringChanged();
}

void AuthedLayer::componentComplete()
{
    m_complete = true;
    if (!m_chat || !m_sessions) {
        qWarning("AuthedLayer needs its chat store and session source");
        return;
    }
    connect(m_sessions, &SessionSource::changed, this, &AuthedLayer::follow);
    connect(m_chat, &ChatStore::listsChanged, this, &AuthedLayer::showCount);
    // The store keeps these functions and may outlive this layer, so they capture a guarded
    // pointer to the sessions rather than this.
    m_chat->onSessionExpired = [sessions = m_sessions] {
        if (sessions)
            sessions->expire();
    };
    m_chat->onTokensRefreshed = [sessions = m_sessions](const QString &access, const QString &refresh) {
        if (sessions)
            sessions->updateTokens(access, refresh);
    };
    follow();
    showCount();
    followFocus();
}

void AuthedLayer::follow()
{
    if (!m_chat || !m_sessions)
        return;
    m_sessions->setBadgePolling(m_sessions->sessionCount() > 1);
    const std::optional<client::SessionInfo> session = m_sessions->activeSession();
    const QString user = session ? session->userId : QString();
    if (user != m_user) {
        // On the first sign-in m_user is empty and nothing runs, so there is nothing to reset.
        if (!m_user.isEmpty() || m_chat->started())
            m_chat->reset();
        m_user = user;
        // A new ticket makes the answer to a prepare() begun for the previous user return without
        // effect.
        ++m_prepareTicket;
        m_preparing = false;
    }
    // This runs on each change of the sessions but must start the store only once: m_preparing
    // covers the time from prepare() to its answer, started() the time after.
    if (!session || m_chat->started() || m_preparing || !m_sessions->ready()
        || session->accessToken.isEmpty())
        return;
    m_preparing = true;
    const quint64 ticket = m_prepareTicket;
    QPointer<AuthedLayer> self(this);
    m_sessions->prepare(*session, [self, ticket] {
        if (!self || self->m_prepareTicket != ticket || !self->m_chat || !self->m_sessions)
            return;
        self->m_preparing = false;
        // The tokens may have been renewed meanwhile: start with what the store holds now.
        const std::optional<client::SessionInfo> now = self->m_sessions->activeSession();
        if (now && now->userId == self->m_user) {
            self->m_chat->setSetupPasswordSource([sessions = QPointer<SessionSource>(self->m_sessions)] {
                return sessions ? sessions->consumeSetupPassword() : QString();
            });
            self->m_chat->start(*now);
        }
    });
}

void AuthedLayer::showCount()
{
    if (m_host && m_chat)
        m_host->setBadge(m_chat->notificationCount());
}

void AuthedLayer::followFocus()
{
    // A window that is unset, gone or no QWindow counts as not focused.
    auto *w = qobject_cast<QWindow *>(m_window.data());
    if (m_chat)
        m_chat->setWindowFocused(w && w->isActive());
}

} // namespace quillo::state
