/*
 * Answers questions about a room from account data and room state the client already holds,
 * without sending requests. The mute check finds the room's push rule and passes it to ruleMutes,
 * which can also judge a rule obtained elsewhere. Links put an encoded alias or id after the
 * configured base.
 */
#include "client/rooms/RoomReads.h"

#include "client/rooms/RoomNaming.h"
#include "core/AppSettings.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QUrl>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

// Encoded as a URI component: the permalink service reads ids from the fragment.
QString encodeComponent(const QString &s)
{
    // The listed characters stay unescaped: "!r:example.org" becomes "!r%3Aexample.org".
    return QString::fromLatin1(QUrl::toPercentEncoding(s, "!'()*"));
}

} // namespace

QJsonObject roomPushRule(const matrix::Client *client, const QString &roomId)
{
    if (!client || roomId.isEmpty())
        return {};
    const QJsonObject global = json::obj(client->accountData(u"m.push_rules"_s), "global"_L1);
    for (const QJsonValue &v : json::arr(global, "room"_L1))
        if (v.isObject() && json::str(v.toObject(), "rule_id"_L1) == roomId)
            return v.toObject();
    return {};
}

bool isRoomMuted(const matrix::Client *client, const QString &roomId)
{
    return ruleMutes(roomPushRule(client, roomId));
}

bool ruleMutes(const QJsonObject &rule)
{
    // Only an explicit false disables a rule; one without "enabled" still counts as active.
    if (rule.isEmpty() || rule.value("enabled"_L1) == QJsonValue(false))
        return false;
    // An action that is an object, such as a tweak, reads as an empty string here and so does not
    // count as notifying.
    for (const QJsonValue &action : json::arr(rule, "actions"_L1))
        if (action.toString() == "notify"_L1)
            return false;
    return true;
}

bool roomPreviewsEnabled(const matrix::Client *client, const QString &roomId)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room)
        return false;
    return !json::boolean(room->state().content(u"org.matrix.room.preview_urls"_s), "disable"_L1);
}

QString getRoomLink(const matrix::Client *client, const QString &roomId)
{
    const QString base = core::AppSettings::get().permalinkBase + "/#/"_L1;
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (room) {
        if (const QString alias = room->state().canonicalAlias(); !alias.isEmpty())
            return base + encodeComponent(alias);
    }
    QString link = base + encodeComponent(roomId);
    // A room id alone does not tell a joining server whom to ask, hence the "via"; an alias names
    // its server itself.
    if (const QString server = myServerName(client); !server.isEmpty())
        link += "?via="_L1 + encodeComponent(server);
    return link;
}

} // namespace quillo::client
