/*
 * Turns the server's list of devices into records for display and filters the ids that may be
 * deleted. Each record gets its platform from a word search in the device's name. The functions
 * keep no state: the current device id and the verification test come from the caller.
 */
#include "client/security/DeviceList.h"

#include "matrix/http/Json.h"

#include <QJsonArray>
#include <QVariantMap>
#include <algorithm>

namespace quillo::client {

using namespace Qt::StringLiterals;

QString devicePlatform(const QString &name)
{
    // Lowercased once, since the words below are all lowercase and matched anywhere in the name.
    const QString n = name.toLower();
    const auto any = [&n](std::initializer_list<const char *> words) {
        return std::any_of(
            words.begin(), words.end(), [&n](const char *w) { return n.contains(QLatin1String(w)); });
    };
    if (any({ "web", "chrome", "firefox", "safari", "edge", "opera" }))
        return u"web"_s;
    if (any({ "macos", "mac os" }))
        return u"macos"_s;
    if (any({ "windows" }))
        return u"windows"_s;
    if (any({ "ios", "iphone", "ipad" }))
        return u"ios"_s;
    // Tested before Linux, so a name holding both words, such as "Linux; Android 14", gives
    // "android".
    if (any({ "android" }))
        return u"android"_s;
    if (any({ "linux" }))
        return u"linux"_s;
    return u"unknown"_s;
}

QVariantList deviceRecords(const QJsonObject &answer, const QString &currentDeviceId,
    const std::function<bool(const QString &deviceId)> &isVerified)
{
    QList<QVariantMap> records;
    for (const QJsonValue &v : matrix::json::arr(answer, "devices"_L1)) {
        const QJsonObject d = v.toObject();
        const QString id = matrix::json::str(d, "device_id"_L1);
        if (id.isEmpty())
            continue;
        QString name = matrix::json::str(d, "display_name"_L1);
        if (name.isEmpty())
            name = id;
        // Without an `isVerified` function every device counts as unverified. The platform is
        // judged from the id when the name is missing.
        QVariantMap r { { u"id"_s, id }, { u"name"_s, name }, { u"isCurrent"_s, id == currentDeviceId },
            { u"verified"_s, isVerified && isVerified(id) }, { u"platform"_s, devicePlatform(name) } };
        if (d.value("last_seen_ts"_L1).isDouble())
            r.insert(u"lastSeenTs"_s, d.value("last_seen_ts"_L1).toInteger());
        records.append(r);
    }
    // Stable, so devices with equal times keep the server's order. Times 300, none and 500 come
    // out as 500, 300, none.
    std::stable_sort(records.begin(), records.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(u"lastSeenTs"_s).toLongLong() > b.value(u"lastSeenTs"_s).toLongLong();
    });
    QVariantList out;
    for (const QVariantMap &r : records)
        out.append(r);
    return out;
}

QStringList deletableDevices(const QStringList &ids, const QString &currentDeviceId)
{
    QStringList out;
    // Keeps the first of any duplicates and the given order: A, "", B, A with B as the current
    // device gives A.
    for (const QString &id : ids)
        if (!id.isEmpty() && id != currentDeviceId && !out.contains(id))
            out.append(id);
    return out;
}

} // namespace quillo::client
