// Jumping to a message of the open room: at once when it is listed, else after paging older
// history until it is (see client::seekMessage).
#include "client/messages/HistorySeek.h"
#include "state/ChatStore.h"

#include <QPointer>

namespace quillo::state {

namespace {

bool listed(const QList<client::MessageItem> &messages, const QString &id)
{
    return std::any_of(messages.cbegin(), messages.cend(), [&](const client::MessageItem &m) { return m.id == id; });
}

} // namespace

void ChatStore::jumpToMessage(const QString &eventId)
{
    closePinned();
    if (m_activeRoomId.isEmpty() || eventId.isEmpty())
        return;
    if (listed(m_messages, eventId)) {
        m_jumpToMessageId = eventId;
        emit jumpRequested(eventId);
        return;
    }
    m_seekingId = eventId;
    emit historyChanged();
    QPointer<ChatStore> self(this);
    const QString roomId = m_activeRoomId;
    client::seekMessage(client(), roomId, eventId,
        matrix::Callback<client::SeekResult>(this, [self, roomId, eventId](client::SeekResult r) {
            // A later jump or another room took over meanwhile.
            if (!self || self->m_seekingId != eventId || self->m_activeRoomId != roomId)
                return;
            self->m_seekingId.clear();
            self->refreshTimeline();
            emit self->historyChanged();
            using Outcome = client::SeekResult::Outcome;
            if (r.outcome == Outcome::Loaded && listed(self->m_messages, r.shownId)) {
                self->m_jumpToMessageId = r.shownId;
                emit self->jumpRequested(r.shownId);
            } else {
                emit self->jumpFailed(eventId, r.outcome == Outcome::Failed);
            }
        }));
}

} // namespace quillo::state
