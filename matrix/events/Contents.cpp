/*
 * Copies the known fields of an event's JSON content into plain structs, one by one, through
 * helpers that read each as its expected type.
 */
#include "matrix/events/Contents.h"

#include "matrix/http/Json.h"

namespace quillo::matrix {

using namespace Qt::StringLiterals;

MessageContent MessageContent::fromJson(const QJsonObject &c)
{
    MessageContent m;
    m.msgtype = json::str(c, "msgtype"_L1);
    m.body = json::str(c, "body"_L1);
    m.format = json::str(c, "format"_L1);
    m.formattedBody = json::str(c, "formatted_body"_L1);
    m.url = json::str(c, "url"_L1);
    m.file = json::obj(c, "file"_L1);
    m.info = json::obj(c, "info"_L1);
    // An empty "m.mentions" object still sets mentions, with no users and room false; a missing or
    // non-object value leaves it unset.
    if (const QJsonValue v = c.value("m.mentions"_L1); v.isObject()) {
        const QJsonObject o = v.toObject();
        m.mentions = Mentions{json::strings(json::arr(o, "user_ids"_L1)), json::boolean(o, "room"_L1)};
    }
    // The replacement content stays JSON and is not parsed further here.
    m.newContent = json::obj(c, "m.new_content"_L1);
    return m;
}

MemberContent MemberContent::fromJson(const QJsonObject &c)
{
    MemberContent m;
    m.membership = json::str(c, "membership"_L1);
    m.displayName = json::str(c, "displayname"_L1);
    m.avatarUrl = json::str(c, "avatar_url"_L1);
    m.isDirect = json::boolean(c, "is_direct"_L1);
    m.reason = json::str(c, "reason"_L1);
    return m;
}

} // namespace quillo::matrix
