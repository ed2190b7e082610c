// The chat store's operations on the messages of the open room. Each refreshes the timeline at
// once, so that a local echo, a withdrawn reaction or a deleted message shows without waiting for
// the client's next report.
#include "client/ChatClient.h"
#include "client/media/LinkPreviews.h"
#include "client/format/Mentions.h"
#include "client/media/MediaUrls.h"
#include "client/messages/AttachmentSend.h"
#include "client/messages/History.h"
#include "client/messages/Reactions.h"
#include "client/messages/SendControl.h"
#include "client/messages/SendMessages.h"
#include "client/messages/Typing.h"
#include "client/rooms/RoomReads.h"
#include "matrix/Client.h"
#include "matrix/rooms/Room.h"
#include "state/ChatStore.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>

namespace quillo::state {

using namespace Qt::StringLiterals;

namespace {
// Larger files are refused before they are read into memory.
constexpr qint64 kMaxAttachmentBytes = 100LL * 1024 * 1024;

// Gives the error's text, or a null QString on success. The unnamed namespace keeps it local, so
// the function of the same name in ChatStoreActions.cpp does not clash with it.
QString errorOf(const std::optional<matrix::MatrixError> &error)
{
    return error ? error->message() : QString();
}

// The reply bar shows the replied-to body on one line.
QString oneLine(const QString &text)
{
    // Trims the ends and turns each inner run of white space, line breaks included, into one
    // space: "a", a line break and "  b" become "a b".
    return text.simplified();
}
} // namespace

void ChatStore::send(const QString &text, const QJSValue &callback)
{
    // Trimming serves only the test for blank text here; the message itself is passed on as typed.
    // Blank text is ignored without calling the callback.
    if (m_activeRoomId.isEmpty() || text.trimmed().isEmpty())
        return;
    QPointer<ChatStore> self(this);
    const client::SendDone done(this, [self, callback](matrix::Result<QString> r) {
        if (!self)
            return;
        self->requestTimelineRefresh();
        self->answer(callback, errorOf(r.error), r.ok() ? QVariant(r.value) : QVariant());
    });
    // When no reply is being written, m_replyingTo converts to an empty map and the id comes out
    // empty, which selects the plain send below.
    const QString replyId = m_replyingTo.toMap().value(u"id"_s).toString();
    if (!replyId.isEmpty()) {
        // Cleared before sending, so the reply bar closes at once and the next message is not sent
        // as a reply too. The id was copied out above for this reason.
        m_replyingTo = QVariant();
        emit activeRoomChanged();
        client::sendReply(client(), m_activeRoomId, replyId, text, done);
    } else {
        client::sendMessage(client(), m_activeRoomId, text, done);
    }
    refreshTimeline();
}

void ChatStore::sendThread(const QString &text, const QJSValue &callback)
{
    // Needs an open thread besides an open room, since the root's id is what ties the message to
    // its thread.
    if (m_activeRoomId.isEmpty() || m_threadRootId.isEmpty() || text.trimmed().isEmpty())
        return;
    QPointer<ChatStore> self(this);
    client::sendThreadMessage(client(), m_activeRoomId, m_threadRootId, text.trimmed(),
        client::SendDone(this, [self, callback](matrix::Result<QString> r) {
            if (!self)
                return;
            self->requestTimelineRefresh();
            self->answer(callback, errorOf(r.error), r.ok() ? QVariant(r.value) : QVariant());
        }));
    refreshTimeline();
}

void ChatStore::setReplyTo(const QString &messageId)
{
    // Only listed messages can be replied to. For an unknown id the loop ends without a change,
    // and an earlier reply target stays set.
    for (const client::MessageItem &m : std::as_const(m_messages)) {
        if (m.id != messageId)
            continue;
        // An attachment without a caption has an empty body, so its file name is shown instead.
        m_replyingTo = QVariantMap { { u"id"_s, m.id }, { u"senderName"_s, m.senderName },
            { u"body"_s, oneLine(m.attachment && m.body.isEmpty() ? m.attachment->name : m.body) } };
        emit activeRoomChanged();
        return;
    }
}

void ChatStore::editMessage(const QString &messageId, const QString &text, const QJSValue &callback)
{
    // A blank text leaves the message as it was; emptying a message does not delete it.
    if (m_activeRoomId.isEmpty() || text.trimmed().isEmpty())
        return;
    QPointer<ChatStore> self(this);
    client::editMessage(client(), m_activeRoomId, messageId, text,
        client::SendDone(this, [self, callback](matrix::Result<QString> r) {
            if (!self)
                return;
            self->requestTimelineRefresh();
            self->answer(callback, errorOf(r.error));
        }));
    refreshTimeline();
}

void ChatStore::deleteMessage(const QString &messageId, const QJSValue &callback)
{
    if (m_activeRoomId.isEmpty())
        return;
    QPointer<ChatStore> self(this);
    client::deleteMessage(client(), m_activeRoomId, messageId,
        matrix::Callback<matrix::VoidResult>(this, [self, callback](matrix::VoidResult r) {
            if (!self)
                return;
            self->requestTimelineRefresh();
            self->answer(callback, errorOf(r.error));
        }));
    refreshTimeline();
}

void ChatStore::toggleReaction(const QString &messageId, const QString &key, const QJSValue &callback)
{
    // An empty key names no reaction, so nothing is sent.
    if (m_activeRoomId.isEmpty() || key.isEmpty())
        return;
    QPointer<ChatStore> self(this);
    client::toggleReaction(client(), m_activeRoomId, messageId, key,
        matrix::Callback<matrix::VoidResult>(this, [self, callback](matrix::VoidResult r) {
            if (!self)
                return;
            self->requestTimelineRefresh();
            self->answer(callback, errorOf(r.error));
        }));
    refreshTimeline();
}

void ChatStore::retrySend(const QString &messageId)
{
    if (m_activeRoomId.isEmpty())
        return;
    QPointer<ChatStore> self(this);
    // There is no callback to answer, so the result is not reported; the timeline is just
    // refreshed once more when it arrives.
    client::retrySend(
        client(), m_activeRoomId, messageId, client::SendDone(this, [self](matrix::Result<QString>) {
            if (self)
                self->requestTimelineRefresh();
        }));
    refreshTimeline();
}

void ChatStore::cancelSend(const QString &messageId)
{
    if (m_activeRoomId.isEmpty())
        return;
    // Returns nothing to wait for, so the single refresh below is enough.
    client::cancelSend(client(), m_activeRoomId, messageId);
    refreshTimeline();
}

void ChatStore::sendTyping(bool typing)
{
    if (!m_activeRoomId.isEmpty() && client())
        client::sendTyping(client(), m_activeRoomId, typing);
}

bool ChatStore::canLoadOlder() const
{
    const matrix::Client *c = client();
    const matrix::Room *room = c && !m_activeRoomId.isEmpty() ? c->room(m_activeRoomId) : nullptr;
    // Both conditions are needed: the start of the history must not have been reached, and there
    // must be a token from which to request the page before.
    return room && !room->timeline().atStart() && !room->timeline().prevBatch().isEmpty();
}

void ChatStore::loadOlder(const QJSValue &callback)
{
    // One page at a time: a call made while another is loading is answered at once with false,
    // meaning that nothing was added.
    if (m_activeRoomId.isEmpty() || !client() || m_loadingOlder)
        return answer(callback, {}, false);
    m_loadingOlder = true;
    emit historyChanged();
    QPointer<ChatStore> self(this);
    // Kept for the answer, by which time another room may be open.
    const QString roomId = m_activeRoomId;
    client::loadOlderMessages(
        client(), roomId, matrix::Callback<bool>(this, [self, roomId, callback](bool grew) {
            if (!self)
                return;
            // Reset before the room is compared, so that paging is not left blocked when the user
            // has moved to another room.
            self->m_loadingOlder = false;
            // The older page is shown now, not after the debounce, so the view can keep its place.
            if (self->m_activeRoomId == roomId)
                self->refreshTimeline();
            // Comes after the refresh, so listeners find the older messages in place and the
            // loading flag down.
            emit self->historyChanged();
            self->answer(callback, {}, grew);
        }));
}

void ChatStore::getLinkPreview(const QString &url, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::getLinkPreview(client(), url,
        matrix::Callback<std::optional<client::LinkPreviewInfo>>(
            this, [self, callback](std::optional<client::LinkPreviewInfo> info) {
                if (!self)
                    return;
                // Having no preview is not an error: the callback gets an empty error text and no
                // value.
                if (!info)
                    return self->answer(callback, {});
                self->answer(callback, {},
                    QVariantMap { { u"url"_s, info->url }, { u"title"_s, info->title },
                        { u"description"_s, info->description }, { u"siteName"_s, info->siteName },
                        { u"image"_s, info->image } });
            }));
}

bool ChatStore::roomPreviewsEnabled(const QString &roomId) const
{
    return client::roomPreviewsEnabled(client(), roomId);
}

QVariantList ChatStore::activeMembers() const
{
    const matrix::Client *c = client();
    const matrix::Room *room = c && !m_activeRoomId.isEmpty() ? c->room(m_activeRoomId) : nullptr;
    if (!room)
        return {};
    QList<QVariantMap> members;
    for (const QString &id : room->state().members(u"join"_s)) {
        // The user is left out of the list of the room's members.
        if (id == c->userId())
            continue;
        const matrix::MemberContent m = room->state().member(id);
        // The id stands in for a missing display name, so the label used for sorting is never
        // blank for lack of a name.
        members.append({ { u"id"_s, id }, { u"label"_s, m.displayName.isEmpty() ? id : m.displayName },
            { u"avatar"_s, m.avatarUrl.isEmpty() ? QString() : client::avatarThumbnailUrl(c, m.avatarUrl, 96) } });
    }
    QCollator byName;
    byName.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorted by the locale's rules without regard to case, so "anna" and "Anna" compare as equal.
    // The stable sort then keeps such members in the order the room gave them.
    std::stable_sort(members.begin(), members.end(), [&](const QVariantMap &a, const QVariantMap &b) {
        return byName.compare(a.value(u"label"_s).toString(), b.value(u"label"_s).toString()) < 0;
    });
    QVariantList out;
    for (const QVariantMap &m : std::as_const(members))
        out.append(m);
    return out;
}

QVariantList ChatStore::activeChannels() const
{
    QVariantList out;
    for (const client::RoomItem &r : m_channels.items()) {
        // Direct conversations are left out. The others carry a link made of the permalink prefix
        // and the room id.
        if (!r.isDirect)
            out.append(QVariantMap { { u"id"_s, r.id }, { u"label"_s, r.name }, { u"avatar"_s, r.avatarUrl },
                { u"link"_s, client::permalinkPrefix() + r.id } });
    }
    return out;
}

void ChatStore::sendFile(const QUrl &file, const QString &caption, const QJSValue &callback)
{
    if (m_activeRoomId.isEmpty() || !client())
        return answer(callback, tr("No conversation is open."));
    QFile f(file.toLocalFile());
    // A URL that is not a local file and a file that can't be opened give the same answer.
    if (!file.isLocalFile() || !f.open(QIODevice::ReadOnly))
        return answer(callback, tr("That file can't be read."));
    // Checked on the open file before readAll below. The limit is 104857600 bytes, and a file of
    // exactly that size still passes.
    if (f.size() > kMaxAttachmentBytes)
        return answer(callback, tr("That file is too large to send."));
    const QString mime = QMimeDatabase().mimeTypeForFile(QFileInfo(f)).name();
    QPointer<ChatStore> self(this);
    // The whole content is read here, so the upload does not need the file after this method
    // returns and f closes.
    client::sendAttachment(client(), m_activeRoomId, { QFileInfo(f).fileName(), mime, f.readAll() },
        caption.trimmed(), client::SendDone(this, [self, callback](matrix::Result<QString> r) {
            if (!self)
                return;
            self->requestTimelineRefresh();
            self->answer(callback, errorOf(r.error));
        }));
    refreshTimeline();
}

} // namespace quillo::state
