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
    m_uses.insert(key, Use{eventId, ts});
    return true;
}

void ReplayGuard::restore(const QString &sessionId, quint32 index, const Use &use)
{
    m_uses.insert(keyOf(sessionId, index), use);
}

bool ReplayGuard::contains(const QString &sessionId, quint32 index) const
{
    return m_uses.contains(keyOf(sessionId, index));
}

} // namespace quillo::matrix::crypto
