// The room display-name calculation of the Matrix client-server API.
#include "matrix/rooms/Room.h"

using namespace Qt::StringLiterals;

namespace quillo::matrix {

namespace {

// Names A and B with 3 others give "A, B and 3 others"; A, B and C with none give "A, B and C".
// One name stands alone, and no names give an empty string.
QString joinNames(const QStringList &names, int others)
{
    if (others > 0) {
        const QString rest = others == 1 ? u"1 other"_s : QString::number(others) + " others"_L1;
        return names.join(", "_L1) + " and "_L1 + rest;
    }
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(", "_L1) + " and "_L1 + names.last();
}

} // namespace

QString Room::displayName() const
{
    // The cached name counts only until the state is loaded; from then on it is worked out afresh.
    if (m_cachedName && !m_state.isLoaded())
        return *m_cachedName;
    if (const QString name = m_state.name(); !name.isEmpty())
        return name;
    if (const QString alias = m_state.canonicalAlias(); !alias.isEmpty())
        return alias;

    QStringList heroes;
    if (m_summary.heroes && !m_summary.heroes->isEmpty()) {
        heroes = *m_summary.heroes;
        heroes.removeAll(m_ownUserId);
    } else {
        // No summary: the other joined and invited members, by user id, at most five.
        for (const QString &m : m_state.members(u"join"_s) + m_state.members(u"invite"_s))
            if (m != m_ownUserId)
                heroes.append(m);
        // members() sorts joined and invited apart, so the joined list needs sorting again before
        // the first five are taken.
        std::sort(heroes.begin(), heroes.end());
        if (heroes.isEmpty()) {
            // Only left members remain: still name the room after them.
            for (const QString &m : m_state.members(u"leave"_s) + m_state.members(u"ban"_s))
                if (m != m_ownUserId)
                    heroes.append(m);
        }
        heroes = heroes.mid(0, 5);
    }
    QStringList names;
    for (const QString &h : heroes)
        names.append(m_state.memberName(h));

    // Both counts include the own user, hence the 1 taken off below: 8 members and 5 names leave 2
    // others. qMax() covers heroes that outnumber the counted members.
    const int members = joinedCount() + invitedCount();
    if (members > 1) {
        const int others = qMax(0, members - 1 - int(names.size()));
        return joinNames(names, others);
    }
    if (names.isEmpty())
        return u"Empty room"_s;
    // Nobody else is joined or invited, so the names are those of former members or heroes.
    return "Empty room (was "_L1 + joinNames(names, 0) + u')';
}

} // namespace quillo::matrix
