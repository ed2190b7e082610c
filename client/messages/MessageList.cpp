/*
 * Turns a room's timeline and its outgoing messages into the list of rows to show. listMessages
 * walks the events in order, then appends the local echoes that have no server copy in the
 * timeline. A Lister made for that one call builds the rows and shares the sender cache, pending
 * changes and pending thread reply counts among them. It holds the client and room by pointer and
 * reference, so both must outlive it.
 */
#include "client/messages/MessageList.h"

#include "client/media/MediaUrls.h"
#include "client/messages/MessageDerivation.h"
#include "client/messages/PendingChanges.h"
#include "matrix/Client.h"
#include "matrix/crypto/DecryptionFailure.h"
#include "matrix/http/Json.h"

#include <QCoreApplication>
#include <QDateTime>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

// A notice is due when membership becomes "join" from something else. A change from join to join,
// such as a new display name, gives none; with no previous content at all, the event counts as a
// join.
bool isJoinNotice(const matrix::RoomEvent &e)
{
    if (e.type != "m.room.member"_L1 || e.redacted || json::str(e.content, "membership"_L1) != "join"_L1)
        return false;
    QJsonObject prev = json::obj(json::obj(e.json, "unsigned"_L1), "prev_content"_L1);
    if (prev.isEmpty())
        prev = json::obj(e.json, "prev_content"_L1);
    return json::str(prev, "membership"_L1) != "join"_L1;
}

bool isMessage(const matrix::RoomEvent &e)
{
    if (e.redacted)
        return false;
    // Thread replies live in their threads; edits only change the message they edit.
    if (e.relation && (e.relation->relType == "m.thread"_L1 || e.relation->relType == "m.replace"_L1))
        return false;
    // An event still of this type has not been decrypted; it gets a row with the text from
    // describeUndecrypted.
    if (e.type == "m.room.encrypted"_L1)
        return true;
    return e.type == "m.room.message"_L1 && !json::str(e.content, "msgtype"_L1).startsWith("m.key.verification"_L1);
}

// Folds the queue's states into two shown ones, "sending" and "failed"; anything else gives an
// empty status.
QString echoStatus(const QString &status)
{
    if (status == "encrypting"_L1 || status == "queued"_L1 || status == "sending"_L1)
        return u"sending"_s;
    if (status == "not_sent"_L1)
        return u"failed"_s;
    return {};
}

// Everything one listing needs to look up more than once.
class Lister
{
public:
    Lister(const matrix::Client *client, const matrix::Room &room, const QList<matrix::LocalEcho> &echoes, qint64 now)
        : m_client(client), m_room(room), m_me(client->userId()), m_now(now), m_pending(*client, room, echoes)
    {
        // Thread replies on their way count in their thread's summary.
        for (const matrix::LocalEcho &e : echoes) {
            // A cancelled reply is not on its way, and one whose event is loaded is left to the
            // thread's own count, so neither is added here.
            if (e.status == "cancelled"_L1 || (!e.eventId.isEmpty() && room.timeline().find(e.eventId)))
                continue;
            const auto rel = matrix::parseRelation(e.content);
            if (rel && rel->relType == "m.thread"_L1 && !rel->eventId.isEmpty())
                ++m_pendingReplies[rel->eventId];
        }
    }

    MessageItem joinNotice(const matrix::RoomEvent &e)
    {
        MessageItem m;
        m.id = idOf(e.eventId, e.originServerTs);
        // The state key names the member a membership event is about; the sender stands in when it
        // is missing or empty.
        m.sender = e.stateKey && !e.stateKey->isEmpty() ? *e.stateKey : e.sender;
        // The name in the room state wins over the one in the event, and the user id is the last
        // resort.
        QString name = m_room.state().member(m.sender).displayName;
        if (name.isEmpty())
            name = json::str(e.content, "displayname"_L1);
        if (name.isEmpty())
            name = m.sender;
        m.senderName = name;
        m.body = QCoreApplication::translate("Messages", "%1 joined the room").arg(name);
        m.ts = e.originServerTs;
        m.system = true;
        return m;
    }

    MessageItem message(const matrix::RoomEvent &e)
    {
        MessageItem m;
        m.id = idOf(e.eventId, e.originServerTs);
        fillSender(m, e.sender);
        m.ts = e.originServerTs;
        // An undecrypted event ends here: with no readable content, its reactions, reply, thread
        // summary and game stay unset.
        if (e.type == "m.room.encrypted"_L1) {
            m.encrypted = true;
            const auto view = matrix::crypto::describeUndecrypted(!e.decryptionFailure.isEmpty(), e.decryptionFailure,
                                                                  e.originServerTs, m_now);
            m.locked = view.locked;
            m.lockedPermanent = view.lockedPermanent;
            m.body = view.body;
            return m;
        }
        m.encrypted = e.encrypted;
        if (e.encrypted)
            m.senderWarning = matrix::crypto::describeSenderTrust(e.senderTrust);
        const EffectiveContent effective = effectiveContent(m_room, e);
        // An edit still on its way outranks the latest one from the server. Either way the reply
        // target comes from the original event, since e.relation is passed and not the edit's.
        const QJsonObject *pendingEdit = m_pending.edit(e.eventId);
        fillContent(m, pendingEdit ? *pendingEdit : effective.content, e.relation);
        m.edited = effective.edited || pendingEdit;
        // withoutWithdrawn must run before the counting, so that a key left without senders is
        // dropped in orderedReactions; withReactions then works on the ordered list.
        m.reactions = m_pending.withReactions(
            e.eventId, orderedReactions(m_pending.withoutWithdrawn(m_room.relations().reactions(e.eventId)), m_me));
        if (!e.eventId.isEmpty())
            m.threadSummary = threadSummary(e);
        m.game = gameRecord(e.eventId, e.sender, effective.content);
        return m;
    }

    MessageItem echo(const matrix::LocalEcho &echo)
    {
        MessageItem m;
        // The row's id is not fixed: it is the transaction id, or the creation time if there is
        // none, until the echo has an event id.
        m.id = !echo.eventId.isEmpty() ? echo.eventId : !echo.txnId.isEmpty() ? echo.txnId : QString::number(echo.createdTs);
        fillSender(m, m_me);
        m.ts = echo.createdTs;
        fillContent(m, echo.content, matrix::parseRelation(echo.content));
        m.status = echoStatus(echo.status);
        m.game = gameRecord(echo.eventId, m_me, echo.content);
        return m;
    }

private:
    static QString idOf(const QString &eventId, qint64 ts) { return eventId.isEmpty() ? QString::number(ts) : eventId; }

    // Looks a sender up once and reuses the name and avatar URL for later rows. The cache is not
    // refreshed, so a Lister must not be kept for a later listing. The avatar is asked for at 192
    // pixels, twice the display size of 96.
    void fillSender(MessageItem &m, const QString &sender)
    {
        m.sender = sender;
        m.isMe = !sender.isEmpty() && sender == m_me;
        auto it = m_senders.constFind(sender);
        if (it == m_senders.cend()) {
            const matrix::MemberContent member = m_room.state().member(sender);
            Sender s{member.displayName.isEmpty() ? sender : member.displayName,
                     member.avatarUrl.isEmpty() ? QString() : avatarThumbnailUrl(m_client, member.avatarUrl, 96)};
            it = m_senders.insert(sender, s);
        }
        m.senderName = it->name;
        m.avatarUrl = it->avatar;
    }

    void fillContent(MessageItem &m, const QJsonObject &content, const std::optional<matrix::Relation> &rel)
    {
        m.body = json::str(content, "body"_L1);
        m.formattedBody = formattedBodyOf(content);
        m.mentionsMe = mentionsUser(content, m_me);
        m.attachment = attachmentInfo(m_client, content);
        // A thread message flagged isFallingBack names a reply target just for clients without
        // threads, so it is not shown as a reply.
        if (rel && !rel->inReplyTo.isEmpty() && !(rel->relType == "m.thread"_L1 && rel->isFallingBack))
            m.replyTo = replyRef(rel->inReplyTo);
    }

    ReplyRef replyRef(const QString &id)
    {
        const matrix::RoomEvent *target = m_room.timeline().find(id);
        // An unloaded target keeps its id, with the name "message" and no excerpt.
        if (!target)
            return {id, replySenderName({}), {}};
        const QString member = m_room.state().member(target->sender).displayName;
        const QJsonObject content = target->type == "m.room.encrypted"_L1 ? QJsonObject()
                                                                          : effectiveContent(m_room, *target).content;
        return {id, replySenderName(member.isEmpty() ? target->sender : member), replyExcerpt(target, content)};
    }

    std::optional<ThreadSummaryInfo> threadSummary(const matrix::RoomEvent &root)
    {
        const int pending = m_pendingReplies.value(root.eventId);
        const auto thread = m_room.relations().thread(root.eventId);
        if (!thread && pending == 0)
            return std::nullopt;
        ThreadSummaryInfo s;
        s.count = (thread ? thread->replyCount : 0) + pending;
        // Pending replies raise the count but not the time: 4 known and 1 pending give 5 with the
        // thread's latest time. With pending replies alone, the root's own time is used.
        s.latestTs = thread && thread->latestTs > 0 ? thread->latestTs : root.originServerTs;
        return s;
    }

    struct Sender
    {
        QString name;
        QString avatar;
    };

    const matrix::Client *m_client;
    const matrix::Room &m_room;
    QString m_me;
    qint64 m_now;
    PendingChanges m_pending;
    QHash<QString, Sender> m_senders;
    QHash<QString, int> m_pendingReplies;
};

} // namespace

// Uses the same two tests as listMessages, so the answer agrees with whether a timeline event gets
// a row.
bool isShownEvent(const matrix::RoomEvent &event)
{
    return isMessage(event) || isJoinNotice(event);
}

QList<MessageItem> listMessages(const matrix::Client *client, const QString &roomId)
{
    return listMessages(client, roomId, QDateTime::currentMSecsSinceEpoch());
}

QList<MessageItem> listMessages(const matrix::Client *client, const QString &roomId, qint64 nowMs)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room)
        return {};
    const QList<matrix::LocalEcho> echoes = client->sendQueue().echoes(roomId);
    Lister lister(client, *room, echoes, nowMs);

    const QList<matrix::RoomEvent> &events = room->timeline().events();
    QList<MessageItem> out;
    out.reserve(events.size() + echoes.size());
    for (const matrix::RoomEvent &e : events) {
        if (isMessage(e))
            out.append(lister.message(e));
        else if (isJoinNotice(e))
            out.append(lister.joinNotice(e));
    }
    // Echoes go after the events, whatever their creation time.
    for (const matrix::LocalEcho &e : echoes) {
        if (e.type != "m.room.message"_L1 || e.status == "cancelled"_L1
            || json::str(e.content, "msgtype"_L1).startsWith("m.key.verification"_L1))
            continue;
        // The server's copy is in the timeline already.
        if (!e.eventId.isEmpty() && room->timeline().find(e.eventId))
            continue;
        // Pending thread replies and edits get no row of their own: the Lister counts the replies
        // in their root's summary and shows an edit in the message it changes.
        const auto rel = matrix::parseRelation(e.content);
        if (rel && (rel->relType == "m.thread"_L1 || rel->relType == "m.replace"_L1))
            continue;
        out.append(lister.echo(e));
    }
    return out;
}

} // namespace quillo::client
