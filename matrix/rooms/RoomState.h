#pragma once

#include "matrix/events/Contents.h"
#include "matrix/events/RoomEvent.h"

#include <QHash>
#include <QStringList>

#include <functional>

namespace quillo::matrix {

// The current state of a room: the newest state event per (type, state key), with an index of
// member display names so that disambiguated names cost nothing per lookup.
class RoomState
{
public:
    void apply(RoomEvent event);
    // As applying each in order; a state that holds nothing yet keeps the list itself.
    void apply(QList<RoomEvent> &&events);
    void reserve(qsizetype count)
    {
        ensure();
        m_events.reserve(count);
        m_index.reserve(count);
    }
    void clear();
    // The state is read through `load` when something first asks for it: a cached start reads
    // no room's state until then.
    void setLoader(std::function<QList<RoomEvent>()> load);
    bool isLoaded() const { return !m_load; }

    const RoomEvent *get(const QString &type, const QString &stateKey = {}) const;
    QJsonObject content(const QString &type, const QString &stateKey = {}) const;
    QList<const RoomEvent *> all(const QString &type) const;
    // Replaces the content of a state event hit by a redaction; false when it is not current state.
    bool redact(const QString &eventId, const QJsonObject &redaction);

    QString membership(const QString &userId) const;
    MemberContent member(const QString &userId) const;
    QStringList members(const QString &membership) const; // sorted by user id
    int count(const QString &membership) const;
    // The display name, with the user id appended when another joined or invited member uses it.
    QString memberName(const QString &userId) const;

    QString name() const;
    QString canonicalAlias() const;
    QString topic() const;
    bool isEncrypted() const { return get(QStringLiteral("m.room.encryption")) != nullptr; }

    // A user's power level, and whether they may send a state event of this type, by the
    // m.room.power_levels rules (without that event the creator has 100 and others 0).
    int powerLevel(const QString &userId) const;
    bool canSendState(const QString &userId, const QString &type) const;

    int eventCount() const
    {
        ensure();
        return int(m_events.size());
    }
    template <typename F>
    void forEach(F &&f) const
    {
        ensure();
        for (const RoomEvent &e : m_events)
            f(e);
    }

private:
    void ensure() const
    {
        if (m_load)
            const_cast<RoomState *>(this)->loadNow();
    }
    void loadNow();
    void indexMember(const QString &userId, int delta);
    static QString key(const QString &type, const QString &stateKey) { return type + QChar(0x1f) + stateKey; }

    // One flat list with one index per room: thousands of rooms with a handful of state events
    // each would otherwise pay for a hash table per event type.
    QList<RoomEvent> m_events;
    QHash<QString, qsizetype> m_index; // type + U+001F + state key -> position
    QHash<QString, int> m_nameUse;   // display name -> joined/invited members using it
    QHash<QString, int> m_membershipCount;
    std::function<QList<RoomEvent>()> m_load;
};

} // namespace quillo::matrix
