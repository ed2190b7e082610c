/*
 * Loads and saves a session as one JSON object. Both functions use the same field names, so a
 * saved session can be read back; homeserver, user_id and access_token are required on reading,
 * while device_id and refresh_token may be absent. Failure shows in the return value, with the
 * reason in error.
 */
#include "CliSession.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace quillo::tools {

using namespace Qt::StringLiterals;

namespace {
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
}

std::optional<client::SessionInfo> readTokenFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.exists()) {
        *error = u"token file not found: "_s + path;
        return std::nullopt;
    }
    if (f.permissions() & kOthers) {
        *error = u"token file must be readable by its owner alone (chmod 600): "_s + path;
        return std::nullopt;
    }
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024) {
        *error = u"cannot read token file: "_s + path;
        return std::nullopt;
    }
    // Text that is not valid JSON gives an empty object and so ends at the check for missing
    // fields.
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    client::SessionInfo s;
    s.homeserver = o.value("homeserver"_L1).toString();
    s.userId = o.value("user_id"_L1).toString();
    s.accessToken = o.value("access_token"_L1).toString();
    // An empty id counts as absent, and start() then leaves encryption off.
    if (const QString d = o.value("device_id"_L1).toString(); !d.isEmpty())
        s.deviceId = d;
    if (const QString r = o.value("refresh_token"_L1).toString(); !r.isEmpty())
        s.refreshToken = r;
    if (s.homeserver.isEmpty() || s.userId.isEmpty() || s.accessToken.isEmpty()) {
        *error = u"token file lacks homeserver, user_id or access_token"_s;
        return std::nullopt;
    }
    return s;
}

bool writeTokenFile(const QString &path, const client::SessionInfo &session, QString *error)
{
    QJsonObject o{{u"homeserver"_s, session.homeserver}, {u"user_id"_s, session.userId}, {u"access_token"_s, session.accessToken}};
    if (session.deviceId)
        o.insert(u"device_id"_s, *session.deviceId);
    if (session.refreshToken)
        o.insert(u"refresh_token"_s, *session.refreshToken);
    // QSaveFile writes to a temporary file that replaces the target only on commit(), so a failed
    // write leaves the earlier session file intact.
    QSaveFile f(path);
    // Owner-only before the token is written, not after.
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = u"cannot write token file: "_s + path;
        return false;
    }
    // The result needs no check here: QSaveFile remembers a write error and commit() then returns
    // false.
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (!f.commit()) {
        *error = u"cannot write token file: "_s + path;
        return false;
    }
    return true;
}

} // namespace quillo::tools
