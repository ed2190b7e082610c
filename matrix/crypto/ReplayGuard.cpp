/*
 * Ties a session and message index to the event that first used the pair, within a bounded table,
 * so that a different event claiming the same pair is refused.
 */
#include "matrix/crypto/ReplayGuard.h"

namespace quillo::matrix::crypto {

QString ReplayGuard::keyOf(const QString &sessionId, quint32 index)
{
    return sessionId + QLatin1Char('|') + QString::number(index);
}

bool ReplayGuard::admit(const QString &sessionId, quint32 index, const QString &eventId, qint64 ts)
{
    const QString key = keyOf(sessionId, index);
    const auto it = m_uses.constFind(key);
    if (it != m_uses.constEnd())
        return it->eventId == eventId && it->ts == ts;
    remember(key, Use { eventId, ts });
    return true;
}

void ReplayGuard::restore(const QString &sessionId, quint32 index, const Use &use)
{
    const QString key = keyOf(sessionId, index);
    if (!m_uses.contains(key))
        remember(key, use);
}

void ReplayGuard::remember(const QString &key, const Use &use)
{
    m_uses.insert(key, use);
    // Both callers get here with an absent key, so m_order holds each key once and its front is
    // the earliest insertion. Checking a key again in admit does not move it back.
    m_order.push_back(key);
    while (int(m_order.size()) > m_capacity) {
        m_uses.remove(m_order.front());
        m_order.pop_front();
    }
}

bool ReplayGuard::contains(const QString &sessionId, quint32 index) const
{
    return m_uses.contains(keyOf(sessionId, index));
}

} // namespace quillo::matrix::crypto
