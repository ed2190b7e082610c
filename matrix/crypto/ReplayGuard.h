#pragma once

#include <QHash>
#include <QString>
#include <deque>

namespace quillo::matrix::crypto {

// Remembers which event used each (session, message index). The same index seen again
// with another event id or timestamp is a replay and is refused; decrypting the very same
// event again (a re-sync, a reload) is fine. Only the most recent uses stay in memory; the
// owner keeps every use in its store and restores older ones from there.
class ReplayGuard {
public:
    static constexpr int kDefaultCapacity = 20000;

    struct Use {
        QString eventId;
        qint64 ts = 0;
    };

    explicit ReplayGuard(int capacity = kDefaultCapacity)
        : m_capacity(capacity)
    {
    }

    // Answers true and records the use when it is allowed.
    bool admit(const QString &sessionId, quint32 index, const QString &eventId, qint64 ts);
    // For loading saved uses from storage.
    void restore(const QString &sessionId, quint32 index, const Use &use);
    bool contains(const QString &sessionId, quint32 index) const;
    int size() const { return int(m_uses.size()); }

private:
    static QString keyOf(const QString &sessionId, quint32 index);
    void remember(const QString &key, const Use &use);

    int m_capacity;
    QHash<QString, Use> m_uses;
    std::deque<QString> m_order; // keys, oldest first
};

} // namespace quillo::matrix::crypto
