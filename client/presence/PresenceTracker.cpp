/*
 * Turns window state, user activity and an idle timer into the presence value "online" or
 * "unavailable". Every input ends in goActive() or goIdle(), and both go through publish(), which
 * drops repeats and does nothing without a client. Inputs that arrive before start() therefore
 * only update the stored flags.
 */
#include "client/presence/PresenceTracker.h"

#include "client/FirstSyncWork.h"
#include "client/presence/PresenceWrites.h"
#include "core/Logging.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"

#include <QDateTime>

namespace quillo::client {

using namespace Qt::StringLiterals;

PresenceTracker::PresenceTracker(QObject *parent)
    : QObject(parent)
    , m_publish(&PresenceTracker::sendPresence)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(PRESENCE_IDLE_AFTER_MS);
    connect(&m_idle, &QTimer::timeout, this, &PresenceTracker::goIdle);
}

qint64 PresenceTracker::now() const
{
    return m_now ? m_now() : QDateTime::currentMSecsSinceEpoch();
}

void PresenceTracker::start(matrix::Client &client)
{
    // Forgetting the last value lets the new client's first one through, even if it equals the old
    // client's.
    stop();
    m_client = &client;
    // The window's state as it is now decides the first value.
    m_visible ? goActive() : goIdle();
}

void PresenceTracker::stop()
{
    // Makes answers to earlier requests stale: one sent under generation 1 that fails under 3 no
    // longer touches m_last.
    ++m_generation;
    m_idle.stop();
    m_client.clear();
    m_last.reset();
    m_lastActivity.reset();
}

void PresenceTracker::setVisible(bool visible)
{
    m_visible = visible;
    visible ? goActive() : goIdle();
}

void PresenceTracker::setFocused(bool focused)
{
    m_focused = focused;
    focused ? goActive() : goIdle();
}

void PresenceTracker::setWindowState(bool visible, bool focused)
{
    if (visible == m_visible && focused == m_focused)
        return;
    // Both flags are stored before acting, because goActive() reads both and would refuse on an
    // outdated one.
    m_visible = visible;
    m_focused = focused;
    visible &&focused ? goActive() : goIdle();
}

void PresenceTracker::activity()
{
    const qint64 t = now();
    // Throttled activity does not restart the idle timer, so the idle time runs from the last
    // activity let through.
    if (m_lastActivity && t - *m_lastActivity < PRESENCE_ACTIVITY_THROTTLE_MS)
        return;
    m_lastActivity = t;
    goActive();
}

void PresenceTracker::goIdle()
{
    // The idle timer may still be running; its timeout then repeats the same value, which
    // publish() drops.
    publish(u"unavailable"_s);
}

void PresenceTracker::goActive()
{
    if (!m_client || !m_visible || !m_focused)
        return;
    publish(u"online"_s);
    // Restarts even when "online" was already published, which is how activity keeps postponing
    // idle.
    m_idle.start();
}

void PresenceTracker::publish(const QString &presence)
{
    if (!m_client || m_last == presence)
        return;
    // Set before the request goes out, so a repeat during it is not sent twice.
    m_last = presence;
    m_client->syncLoop().setPresence(presence == "online"_L1 ? u"online"_s : u"unavailable"_s);
    emit published(presence);
    const quint64 generation = m_generation;
    m_publish(*m_client, presence, matrix::Callback<bool>(this, [this, generation, presence](bool ok) {
        // A failed send is forgotten so the next change of state sends again.
        if (!ok && generation == m_generation && m_last == presence)
            m_last.reset();
    }));
}

void PresenceTracker::sendPresence(
    matrix::Client &client, const QString &presence, matrix::Callback<bool> done)
{
    PresenceWrites::of(&client)->write(presence,
        matrix::api::JsonDone(&client, [done](matrix::Result<QJsonObject> r) {
            if (!r.ok())
                qCDebug(lcChat) << "presence update failed:" << r.error->message();
            done(r.ok());
        }));
}

void PresenceTracker::attachTo(EventChecks &checks)
{
    // The hooks are stored in another object and may outlive this tracker; they then do nothing.
    QPointer<PresenceTracker> self(this);
    checks.startPresenceTracker = [self](matrix::Client &client) {
        if (self)
            self->start(client);
    };
    checks.stopPresenceTracker = [self] {
        if (self)
            self->stop();
    };
}

} // namespace quillo::client
