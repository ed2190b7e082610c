#pragma once

#include "matrix/events/RoomEvent.h"

#include <QHash>
#include <QList>

namespace quillo::matrix {

// A stretch of a room's timeline as the cache keeps it: oldest first, with the token before it.
struct TimelineRun
{
    QString token;
    QList<RoomEvent> events;
};

// A room's live timeline: one contiguous run of events, oldest first, with the token that
// continues it backwards. A `limited` sync batch starts a new run (the old one would leave a hole
// between it and the new events); back-pagination grows the run at its start.
class Timeline
{
public:
    // Starts over at a gap: forgets the events held so far.
    void reset(const QString &prevBatch);
    // Appends a live event; false when one with its id is already held (a repeated batch).
    bool append(RoomEvent event);
    // Appends a batch of live events, dropping those whose id is held or came before in it.
    // A run that holds nothing yet keeps the list itself. Answers where the added ones start.
    qsizetype append(QList<RoomEvent> &&events);
    // Adds events that precede the run (newest first, as /messages returns them backwards);
    // answers the ones actually added, oldest first. An empty `end` means the start of the room.
    QList<const RoomEvent *> prepend(const QList<RoomEvent> &newestFirst, const QString &end);

    const QList<RoomEvent> &events() const { return m_events; }
    // In place, for changes that keep the event's id (decryption).
    RoomEvent &at(qsizetype i) { return m_events[i]; }
    RoomEvent *find(const QString &eventId);
    qsizetype indexOf(const QString &eventId) const { return m_index.value(eventId, -1); }
    const RoomEvent *find(const QString &eventId) const;
    const RoomEvent *last() const { return m_events.isEmpty() ? nullptr : &m_events.last(); }
    int size() const { return int(m_events.size()); }
    // Room for a batch; grows geometrically so that one-event batches never copy the whole run.
    void reserve(qsizetype more)
    {
        const qsizetype need = m_events.size() + more;
        if (need > m_events.capacity())
            m_events.reserve(qMax(need, 2 * m_events.capacity()));
    }

    QString prevBatch() const { return m_prevBatch; }
    bool atStart() const { return m_atStart; }
    void setPrevBatch(const QString &token) { m_prevBatch = token; m_atStart = token.isEmpty() && m_atStart; }

private:
    void reindex();

    QList<RoomEvent> m_events;
    QHash<QString, qsizetype> m_index; // event id -> position
    QString m_prevBatch;
    bool m_atStart = false;
};

} // namespace quillo::matrix
