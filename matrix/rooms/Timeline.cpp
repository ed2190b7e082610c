#include "matrix/rooms/Timeline.h"

namespace quillo::matrix {

void Timeline::reset(const QString &prevBatch)
{
    m_events.clear();
    m_index.clear();
    m_prevBatch = prevBatch;
    m_atStart = false;
}

bool Timeline::append(RoomEvent event)
{
    if (!event.eventId.isEmpty()) {
        if (m_index.contains(event.eventId))
            return false;
        m_index.insert(event.eventId, m_events.size());
    }
    m_events.append(std::move(event));
    return true;
}

qsizetype Timeline::append(QList<RoomEvent> &&events)
{
    const qsizetype from = m_events.size();
    if (from > 0) {
        reserve(events.size());
        for (RoomEvent &e : events)
            append(std::move(e));
        return from;
    }
    m_events = std::move(events);
    m_index.reserve(m_events.size());
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        const QString &id = m_events[i].eventId;
        if (!id.isEmpty()) {
            if (m_index.contains(id))
                continue;
            m_index.insert(id, kept);
        }
        if (kept != i)
            m_events[kept] = std::move(m_events[i]);
        ++kept;
    }
    m_events.resize(kept);
    return 0;
}

QList<const RoomEvent *> Timeline::prepend(const QList<RoomEvent> &newestFirst, const QString &end)
{
    QList<RoomEvent> older;
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        if (it->eventId.isEmpty() || !m_index.contains(it->eventId))
            older.append(*it);
    const qsizetype added = older.size();
    older.append(std::move(m_events));
    m_events = std::move(older);
    reindex();
    m_prevBatch = end;
    m_atStart = end.isEmpty() || newestFirst.isEmpty();
    QList<const RoomEvent *> out;
    for (qsizetype i = 0; i < added; ++i)
        out.append(&m_events[i]);
    return out;
}

void Timeline::reindex()
{
    m_index.clear();
    for (qsizetype i = 0; i < m_events.size(); ++i)
        if (!m_events[i].eventId.isEmpty())
            m_index.insert(m_events[i].eventId, i);
}

RoomEvent *Timeline::find(const QString &eventId)
{
    const auto it = m_index.constFind(eventId);
    return it == m_index.cend() ? nullptr : &m_events[*it];
}

const RoomEvent *Timeline::find(const QString &eventId) const
{
    const auto it = m_index.constFind(eventId);
    return it == m_index.cend() ? nullptr : &m_events[*it];
}

} // namespace quillo::matrix
