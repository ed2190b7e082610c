#include "client/rooms/MessagePreview.h"

#include "client/rooms/PlainText.h"
#include "matrix/http/Json.h"
#include "matrix/rooms/Room.h"

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

QString firstName(const matrix::Room &room, const QString &sender)
{
    QString name = room.state().member(sender).displayName;
    if (name.isEmpty())
        name = sender;
    if (name.startsWith(u'@'))
        name.remove(0, 1);
    for (qsizetype i = 0; i < name.size(); ++i)
        if (name.at(i) == u' ' || name.at(i) == u':')
            return name.left(i);
    return name;
}

bool isReplacement(const matrix::RoomEvent &e)
{
    return e.relation && e.relation->relType == "m.replace"_L1;
}

} // namespace

QString messagePreviewText(const QString &msgtype, const QString &body)
{
    if (msgtype == "m.image"_L1)
        return u"📷 Photo"_s;
    if (msgtype == "m.video"_L1)
        return u"🎬 Video"_s;
    if (msgtype == "m.audio"_L1)
        return u"🎵 Audio"_s;
    if (msgtype == "m.file"_L1)
        return u"📎 File"_s;
    return plainTextReduction(stripReplyQuote(body));
}

namespace {

// The preview from the newest of `events` that has one; empty when none has.
QString previewFrom(const matrix::Room &room, const QList<matrix::RoomEvent> &events, bool isDirect)
{
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        const matrix::RoomEvent &e = events[i];
        if (e.redacted)
            continue;
        QString text;
        if (e.type == "m.room.encrypted"_L1) {
            // Still waiting for its key: say nothing yet rather than "encrypted".
            if (e.decryptionFailure.isEmpty())
                continue;
            text = u"🔒 Encrypted message"_s;
        } else if (e.type == "m.room.message"_L1) {
            // An edit is shown through the message it changes, not as "* new text".
            if (isReplacement(e))
                continue;
            const QJsonObject content = room.withEdits(e).content;
            text = messagePreviewText(json::str(content, "msgtype"_L1), json::str(content, "body"_L1));
        } else {
            continue;
        }
        if (text.isEmpty())
            continue;
        if (e.sender == room.ownUserId())
            return "You: "_L1 + text;
        if (isDirect)
            return text;
        return firstName(room, e.sender) + ": "_L1 + text;
    }
    return {};
}

} // namespace

QString lastMessagePreview(const matrix::Room &room, bool isDirect)
{
    // The newest events held answer almost always; the whole timeline is read only when not.
    QString text = previewFrom(room, room.recentTimeline().events(), isDirect);
    if (text.isEmpty() && !room.timelineLoaded())
        text = previewFrom(room, room.timeline().events(), isDirect);
    return text;
}

} // namespace quillo::client
