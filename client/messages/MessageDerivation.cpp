/*
 * Derives the parts of a displayed message from event content: what an edit leaves to show,
 * attachment details, reaction order, reply texts, game starts and mentions. The functions keep no
 * state and do not call one another. Where edits matter, the caller runs effectiveContent first,
 * since the others read whatever content they are handed.
 */
#include "client/messages/MessageDerivation.h"

#include "client/media/MediaUrls.h"
#include "matrix/http/Json.h"
#include "matrix/rooms/Room.h"

#include <QCoreApplication>

#include <algorithm>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

EffectiveContent effectiveContent(const matrix::Room &room, const matrix::RoomEvent &event)
{
    const auto edit = room.relations().latestEdit(event);
    if (!edit)
        return {event.content, false};
    // An edit without a usable m.new_content still counts: its own content is shown, and edited is
    // true either way.
    const QJsonObject newContent = json::obj(edit->content, "m.new_content"_L1);
    return {newContent.isEmpty() ? edit->content : newContent, true};
}

std::optional<AttachmentInfo> attachmentInfo(const matrix::Client *client, const QJsonObject &content)
{
    const QString msgtype = json::str(content, "msgtype"_L1);
    if (msgtype != "m.image"_L1 && msgtype != "m.file"_L1 && msgtype != "m.video"_L1 && msgtype != "m.audio"_L1)
        return std::nullopt;
    // An encrypted attachment names its URL inside "file", a plain one at the top level. When both
    // are present, the encrypted form wins below.
    const QJsonObject file = json::obj(content, "file"_L1);
    const QString fileUrl = json::str(file, "url"_L1);
    const QString plainUrl = json::str(content, "url"_L1);
    if (fileUrl.isEmpty() && plainUrl.isEmpty())
        return std::nullopt;

    AttachmentInfo a;
    const QString filename = json::str(content, "filename"_L1);
    const QString body = json::str(content, "body"_L1);
    // filename "a.png" with body "Hi" gives the name a.png and the caption Hi. Without filename,
    // body is the name and there is no caption; a body equal to filename is no caption either.
    a.name = !filename.isEmpty() ? filename : !body.isEmpty() ? body : u"file"_s;
    if (!filename.isEmpty() && body != filename)
        a.caption = body;
    const QJsonObject info = json::obj(content, "info"_L1);
    a.mimetype = json::str(info, "mimetype"_L1);
    // These numbers come from the message, so negative ones, and pixel sizes beyond int, are
    // ignored and the field keeps its default.
    if (auto n = json::integer(info, "size"_L1); n && *n >= 0)
        a.size = *n;
    if (auto n = json::integer(info, "w"_L1); n && *n >= 0 && *n <= INT_MAX)
        a.width = int(*n);
    if (auto n = json::integer(info, "h"_L1); n && *n >= 0 && *n <= INT_MAX)
        a.height = int(*n);
    a.isImage = msgtype == "m.image"_L1;
    if (!fileUrl.isEmpty()) {
        // The loader fetches and decrypts the whole file; there is no clear thumbnail.
        a.url = downloadUrl(client, fileUrl);
        a.thumbUrl = a.url;
        a.encrypted = file;
    } else {
        // A malformed URI makes the URLs empty, but the attachment is still returned with its name
        // and size.
        a.url = downloadUrl(client, plainUrl);
        a.thumbUrl = a.isImage ? scaledImageUrl(client, plainUrl, 800, 600) : a.url;
    }
    return a;
}

QList<ReactionItem> orderedReactions(const QList<matrix::Reaction> &reactions, const QString &ownUserId)
{
    QList<ReactionItem> out;
    out.reserve(reactions.size());
    for (const matrix::Reaction &r : reactions) {
        if (r.senders.isEmpty())
            continue;
        out.append({r.key, int(r.senders.size()), !ownUserId.isEmpty() && r.senders.contains(ownUserId)});
    }
    // stable_sort keeps equal counts in their given order: counts 1, 3, 1 for keys A, B, C give B,
    // A, C.
    std::stable_sort(out.begin(), out.end(), [](const ReactionItem &a, const ReactionItem &b) { return a.count > b.count; });
    return out;
}

QString replyExcerpt(const matrix::RoomEvent *repliedTo, const QJsonObject &effective)
{
    if (!repliedTo)
        return {};
    // Tested before the content, because an event still of this type has not been decrypted and
    // has no msgtype to go by.
    if (repliedTo->type == "m.room.encrypted"_L1)
        return QCoreApplication::translate("Messages", "🔒 encrypted message");
    const QString msgtype = json::str(effective, "msgtype"_L1);
    if (msgtype == "m.image"_L1)
        return QCoreApplication::translate("Messages", "📷 Photo");
    if (msgtype == "m.video"_L1)
        return QCoreApplication::translate("Messages", "🎬 Video");
    if (msgtype == "m.audio"_L1)
        return QCoreApplication::translate("Messages", "🎵 Audio");
    if (msgtype == "m.file"_L1)
        return QCoreApplication::translate("Messages", "📎 File");
    return json::str(effective, "body"_L1);
}

QString replySenderName(const QString &memberName)
{
    QString name = memberName;
    if (name.startsWith(u'@')) {
        const qsizetype colon = name.indexOf(u':');
        // "@user:host" has its colon at 5, so mid(1, 4) gives "user". Without a colon, -1 takes
        // the rest of the string.
        name = name.mid(1, colon < 0 ? -1 : colon - 1);
    }
    return name.isEmpty() ? u"message"_s : name;
}

std::optional<GameRecord> gameRecord(const QString &eventId, const QString &sender, const QJsonObject &content)
{
    if (json::str(content, "msgtype"_L1) != "io.quillo.game.start"_L1)
        return std::nullopt;
    const QString kind = json::str(content, "game"_L1);
    const QString opponent = json::str(content, "opponent"_L1);
    if ((kind != "chess"_L1 && kind != "battleship"_L1) || opponent.isEmpty())
        return std::nullopt;
    // A missing colour, or one other than "black", counts as white.
    const bool black = json::str(json::obj(content, "params"_L1), "challengerColor"_L1) == "black"_L1;
    return GameRecord{eventId, kind, sender, opponent, black ? u"black"_s : u"white"_s};
}

QString formattedBodyOf(const QJsonObject &content)
{
    if (json::str(content, "format"_L1) != "org.matrix.custom.html"_L1)
        return {};
    return json::str(content, "formatted_body"_L1);
}

bool mentionsUser(const QJsonObject &content, const QString &userId)
{
    const QJsonValue ids = json::obj(content, "m.mentions"_L1).value("user_ids"_L1);
    // The empty check keeps an unknown own id from matching an empty string in the list.
    return !userId.isEmpty() && ids.isArray() && ids.toArray().contains(QJsonValue(userId));
}

} // namespace quillo::client
