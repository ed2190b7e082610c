/*
 * Converts the sidebar record between account data and a struct, and reads and writes it through
 * the client. Reading passes through normalizeSidebarPrefs, so callers can rely on the default
 * sections being in the order list. Writing stores the given record as it is, without normalising
 * it first.
 */
#include "client/rooms/SidebarPrefs.h"

#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"

#include <QJsonArray>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {
QStringList stringsOf(const QJsonValue &value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    // Elements of other types are dropped one by one: ["fav", 3, "dm"] gives "fav", "dm".
    for (const QJsonValue &element : value.toArray()) {
        if (element.isString())
            out << element.toString();
    }
    return out;
}
} // namespace

QStringList sidebarDefaultOrder()
{
    return { u"fav"_s, u"convo"_s, u"dm"_s };
}

QJsonObject SidebarPrefs::toJson() const
{
    return QJsonObject { { u"v"_s, 1 }, { u"order"_s, QJsonArray::fromStringList(order) },
        { u"hidden"_s, QJsonArray::fromStringList(hidden) },
        { u"folded"_s, QJsonArray::fromStringList(folded) } };
}

SidebarPrefs normalizeSidebarPrefs(const QJsonValue &content)
{
    const QJsonObject object = content.toObject();
    SidebarPrefs prefs { stringsOf(object.value("order"_L1)), stringsOf(object.value("hidden"_L1)),
        stringsOf(object.value("folded"_L1)) };
    // An order of ["dm"] becomes "dm", "fav", "convo": stored keys keep their places and missing
    // ones go last.
    for (const QString &key : sidebarDefaultOrder()) {
        if (!prefs.order.contains(key))
            prefs.order << key;
    }
    return prefs;
}

QJsonObject normalizeSidebarPrefsJson(const QJsonObject &content)
{
    // The round trip through the struct drops unknown fields, and "v" is then removed, leaving the
    // three lists.
    QJsonObject out = normalizeSidebarPrefs(content).toJson();
    out.remove("v"_L1);
    return out;
}

SidebarPrefs getSidebarPrefs(const matrix::Client *client)
{
    if (!client)
        return normalizeSidebarPrefs(QJsonValue());
    const QJsonObject content = client->accountData(QLatin1String(SIDEBAR_PREFS_TYPE));
    return normalizeSidebarPrefs(content.isEmpty() ? QJsonValue() : QJsonValue(content));
}

void setSidebarPrefs(
    matrix::Client *client, const SidebarPrefs &prefs, matrix::Callback<matrix::VoidResult> done)
{
    // The account data path needs the user id, so an empty one is treated like a missing client;
    // done then runs before this function returns.
    if (!client || client->userId().isEmpty()) {
        done(matrix::VoidResult {});
        return;
    }
    const QJsonObject content = prefs.toJson();
    matrix::api::putAccountData(client->http(), client->userId(), QLatin1String(SIDEBAR_PREFS_TYPE), content,
        matrix::Callback<matrix::Result<QJsonObject>>(client, [done](matrix::Result<QJsonObject> r) {
            done(r.ok() ? matrix::VoidResult {} : matrix::VoidResult::failure(*r.error));
        }));
}

} // namespace quillo::client
