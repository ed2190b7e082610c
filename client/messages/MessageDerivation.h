#pragma once

#include "client/messages/MessageRecords.h"
#include "matrix/rooms/Relations.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillo::matrix {
class Client;
class Room;
struct RoomEvent;
} // namespace quillo::matrix

// The pieces a message record is derived from, each from plain data so it can be checked alone.
namespace quillo::client {

// The content a message shows: its newest valid edit's new content, else its own.
struct EffectiveContent
{
    QJsonObject content;
    bool edited = false;
};
EffectiveContent effectiveContent(const matrix::Room &room, const matrix::RoomEvent &event);

// Attachment of an m.image / m.file / m.video / m.audio content; nothing for other contents or
// when the content names no file.
std::optional<AttachmentInfo> attachmentInfo(const matrix::Client *client, const QJsonObject &content);

// Reaction keys by count, largest first; equal counts keep the order of first appearance.
QList<ReactionItem> orderedReactions(const QList<matrix::Reaction> &reactions, const QString &ownUserId);

// The short text a reply shows of the message it answers ("" when that is not loaded).
QString replyExcerpt(const matrix::RoomEvent *repliedTo, const QJsonObject &effective);
// The name a reply shows for the replied-to sender: a bare user id is cut to its localpart;
// nothing at all gives "message".
QString replySenderName(const QString &memberName);

// The game a message starts, if its content is a valid start.
std::optional<GameRecord> gameRecord(const QString &eventId, const QString &sender, const QJsonObject &content);

// HTML of a content, only for org.matrix.custom.html.
QString formattedBodyOf(const QJsonObject &content);
bool mentionsUser(const QJsonObject &content, const QString &userId);

} // namespace quillo::client
