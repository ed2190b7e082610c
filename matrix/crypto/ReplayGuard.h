#pragma once

#include <QHash>
#include <QString>

namespace quillo::matrix::crypto {

// Remembers which event used each (session, message index). The same index seen again
// with another event id or timestamp is a replay and is refused; decrypting the very same
// event again (a re-sync, a reload) is fine.
class ReplayGuard
{
public:
    struct Use
    {
        QString eventId;
        qint64 ts = 0;
    };

    // Answers true and records the use when it is allowed.
    bool admit(const QString &sessionId, quint32 index, const QString &eventId, qint64 ts);
    // For loading saved uses from storage.
    void restore(const QString &sessionId, quint32 index, const Use &use);
    bool contains(const QString &sessionId, quint32 index) const;

private:
    static QString keyOf(const QString &sessionId, quint32 index);
    QHash<QString, Use> m_uses;
};

} // namespace quillo::matrix::crypto
