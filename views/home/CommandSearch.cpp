/*
 * Answers a query from two sources: the chat store's own rooms and messages at once, and people
 * and public rooms through two callbacks after a pause. A ticket number ties each pair of
 * callbacks to the search that started them; every change of the query raises it, so late answers
 * are dropped. The highlight is an index into the joined result list, whose order is rooms, public
 * rooms, people.
 */
#include "views/home/CommandSearch.h"

#include "state/ChatStore.h"

namespace quillo::views {

using namespace Qt::StringLiterals;

CommandSearch::CommandSearch(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &CommandSearch::search);
}

QObject *CommandSearch::chat() const
{
    return m_chat;
}

void CommandSearch::setChat(QObject *chat)
{
    m_chat = qobject_cast<state::ChatStore *>(chat);
    refreshRooms();
    emit resultsChanged();
    emit chatChanged();
}

void CommandSearch::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    m_timer.stop();
    ++m_ticket; // whatever is still on its way is outdated now
    refreshRooms();
    const QString trimmed = query.trimmed();
    m_messages.clear();
    // From two characters on, the previous people and public rooms stay listed until the new
    // answers arrive; only a shorter query clears them.
    if (trimmed.size() < 2) {
        m_people.clear();
        m_public.clear();
    } else {
        if (m_chat) {
            for (const client::SearchHit &hit : m_chat->findMessages(trimmed, kMessageLimit))
                m_messages.append(QVariant::fromValue(hit));
        }
        m_timer.start();
    }
    setHighlight(0);
    emit resultsChanged();
}

void CommandSearch::refreshRooms()
{
    m_rooms.clear();
    if (!m_chat)
        return;
    // An empty needle is contained in every name, so a blank query lists the first ten rooms that
    // aren't pending invitations.
    const QString needle = m_query.trimmed().toLower();
    for (const client::RoomItem &r : m_chat->roomsModel()->items()) {
        if (r.pendingInvite || !r.name.toLower().contains(needle))
            continue;
        m_rooms.append(QVariantMap { { u"type"_s, u"room"_s }, { u"id"_s, r.id }, { u"label"_s, r.name },
            { u"sub"_s, QString() }, { u"avatarUrl"_s, r.avatarUrl }, { u"isDirect"_s, r.isDirect },
            { u"isSpace"_s, false } });
        if (m_rooms.size() >= kRoomLimit)
            break;
    }
}

void CommandSearch::search()
{
    if (!m_chat)
        return;
    const quint64 ticket = ++m_ticket;
    ++m_started;
    const QString query = m_query.trimmed();
    // Shared by both callbacks, which may outlive this call: the counter falls from 2 to 1 to 0,
    // and the second answer to arrive publishes both lists together, whichever it is.
    auto pending = std::make_shared<int>(2);
    auto people = std::make_shared<QVariantList>();
    auto publicRooms = std::make_shared<QVariantList>();
    QPointer<CommandSearch> self(this);
    auto finish = [self, ticket, pending, people, publicRooms] {
        if (--*pending > 0 || !self || self->m_ticket != ticket || self->m_query.trimmed().size() < 2)
            return;
        self->m_people = *people;
        self->m_public = *publicRooms;
        emit self->resultsChanged();
    };
    m_chat->findPeople(query, [people, finish](QList<client::UserSearchResult> found) {
        for (const client::UserSearchResult &u : found) {
            people->append(QVariantMap { { u"type"_s, u"person"_s }, { u"id"_s, u.userId },
                { u"label"_s, u.displayName }, { u"sub"_s, u.userId }, { u"avatarUrl"_s, u.avatarUrl },
                { u"isDirect"_s, false }, { u"isSpace"_s, false } });
        }
        // Called for an empty answer too, or the counter would never reach 0.
        finish();
    });
    m_chat->findPublicRooms(query, [self, publicRooms, finish](QList<client::PublicRoomItem> found) {
        // A room counts as joined if either the search result or the local room list says so.
        QSet<QString> mine;
        if (self && self->m_chat) {
            for (const client::RoomItem &r : self->m_chat->roomsModel()->items())
                mine.insert(r.id);
        }
        for (const client::PublicRoomItem &p : found) {
            if (p.joined || mine.contains(p.id))
                continue;
            publicRooms->append(QVariantMap { { u"type"_s, u"public"_s }, { u"id"_s, p.id },
                { u"label"_s, p.name }, { u"sub"_s, QStringLiteral("%1 members").arg(p.memberCount) },
                { u"avatarUrl"_s, p.avatarUrl }, { u"isDirect"_s, false }, { u"isSpace"_s, p.isSpace } });
        }
        finish();
    });
}

QVariantList CommandSearch::results() const
{
    return m_rooms + m_public + m_people;
}

void CommandSearch::setHighlight(int index)
{
    if (index == m_highlight)
        return;
    m_highlight = index;
    emit highlightChanged();
}

void CommandSearch::moveHighlight(int delta)
{
    const int n = int(m_rooms.size() + m_public.size() + m_people.size());
    if (n == 0)
        return;
    // Adding n before the second remainder keeps the index from going negative: with 5 results, -1
    // from 0 gives -1, then 4; +1 from 4 gives 0.
    setHighlight(((m_highlight + delta) % n + n) % n);
}

QVariant CommandSearch::highlighted() const
{
    // People or public rooms arriving later can make the list shorter and leave the index past its
    // end, hence the bounds check.
    const QVariantList all = results();
    return m_highlight >= 0 && m_highlight < all.size() ? all.at(m_highlight) : QVariant();
}

} // namespace quillo::views
