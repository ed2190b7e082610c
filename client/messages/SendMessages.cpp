#include "client/messages/SendMessages.h"

#include "client/format/MessageContent.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QJsonArray>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

const QString MESSAGE_TYPE = u"m.room.message"_s;

// Formats the text, lets `shape` turn the formatter's content into the event, and sends it.
void formatAndSend(matrix::Client *client, const QString &roomId, const QString &text, SendDone done,
    std::function<QJsonObject(const QJsonObject &)> shape)
{
    if (!client) {
        done(matrix::Result<QString> {});
        return;
    }
    QPointer<matrix::Client> guard(client);
    buildMessageContent(client, roomId, text,
        matrix::Callback<QJsonObject>(client, [guard, roomId, done, shape](QJsonObject content) {
            if (!guard) {
                done(matrix::Result<QString> {});
                return;
            }
            queueAndTrack(guard, roomId, MESSAGE_TYPE, shape ? shape(content) : content, done);
        }));
}

} // namespace

void sendMessage(matrix::Client *client, const QString &roomId, const QString &text, SendDone done)
{
    formatAndSend(client, roomId, text, std::move(done), {});
}

void sendReply(matrix::Client *client, const QString &roomId, const QString &replyToId, const QString &text,
    SendDone done)
{
    formatAndSend(client, roomId, text, std::move(done), [replyToId](QJsonObject c) {
        c.insert(u"m.relates_to"_s,
            QJsonObject { { u"m.in_reply_to"_s, QJsonObject { { u"event_id"_s, replyToId } } } });
        return c;
    });
}

QJsonObject threadRelation(const matrix::Client &client, const QString &roomId, const QString &rootId)
{
    // Replies still being sent are not in the thread yet: the newest one the server has counts.
    QString inReplyTo = rootId;
    if (const matrix::Room *room = client.room(roomId)) {
        if (const auto thread = room->relations().thread(rootId); thread && !thread->latestEventId.isEmpty())
            inReplyTo = thread->latestEventId;
    }
    return QJsonObject { { u"rel_type"_s, u"m.thread"_s }, { u"event_id"_s, rootId },
        { u"is_falling_back"_s, true },
        { u"m.in_reply_to"_s, QJsonObject { { u"event_id"_s, inReplyTo } } } };
}

void sendThreadMessage(
    matrix::Client *client, const QString &roomId, const QString &rootId, const QString &text, SendDone done)
{
    QPointer<matrix::Client> guard(client);
    formatAndSend(client, roomId, text, std::move(done), [guard, roomId, rootId](QJsonObject c) {
        // Read when the content is ready, so a reply that arrived meanwhile is the one continued.
        if (guard)
            c.insert(u"m.relates_to"_s, threadRelation(*guard, roomId, rootId));
        return c;
    });
}

QJsonObject editContent(const QJsonObject &newContent, const QString &newText, const QString &eventId,
    const QStringList &mentionedBefore)
{
    QJsonObject c = newContent;
    c.insert(u"body"_s, u"* "_s + newText);
    c.insert(u"m.new_content"_s, newContent);
    c.insert(
        u"m.relates_to"_s, QJsonObject { { u"rel_type"_s, u"m.replace"_s }, { u"event_id"_s, eventId } });
    // Other clients notify whoever the top level mentions: only those the edit adds, so that
    // nobody is notified again by every edit. The full set stays in m.new_content.
    if (newContent.contains("m.mentions"_L1)) {
        QStringList added;
        for (const QString &id :
            json::strings(json::arr(json::obj(newContent, "m.mentions"_L1), "user_ids"_L1)))
            if (!mentionedBefore.contains(id))
                added.append(id);
        QJsonObject mentions;
        if (!added.isEmpty())
            mentions.insert(u"user_ids"_s, QJsonArray::fromStringList(added));
        c.insert(u"m.mentions"_s, mentions);
    }
    return c;
}

QStringList mentionedUsers(const matrix::Client *client, const QString &roomId, const QString &eventId)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    const matrix::RoomEvent *event = room ? room->timeline().find(eventId) : nullptr;
    if (!event)
        return {};
    const QJsonObject latest = room->withEdits(*event).content;
    return json::strings(json::arr(json::obj(latest, "m.mentions"_L1), "user_ids"_L1));
}

void editMessage(
    matrix::Client *client, const QString &roomId, const QString &eventId, const QString &text, SendDone done)
{
    // Who the message mentions now, before this edit: the latest edit's content counts.
    const QStringList before = mentionedUsers(client, roomId, eventId);
    formatAndSend(client, roomId, text, std::move(done),
        [eventId, text, before](const QJsonObject &c) { return editContent(c, text, eventId, before); });
}

} // namespace quillo::client
