/*
 * Converts sessions to and from JSON and keeps the list of them in LocalStorage. readSessionList
 * parses the stored text, builds each record through Session::fromJson and settles on a valid
 * active user; writeSessionList does the reverse through toJson, without tokens. A list written
 * here therefore comes back with empty access tokens, which have to be filled in from elsewhere.
 */
#include "app/auth/Session.h"

#include "core/LocalStorage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace quillo::app {

namespace {

// A missing, null or non-string value gives nullopt, while an empty string counts as present.
std::optional<QString> optionalString(const QJsonObject &json, QLatin1String key)
{
    const QJsonValue v = json.value(key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

void putOptional(QJsonObject &json, QLatin1String key, const std::optional<QString> &value)
{
    if (value)
        json.insert(key, *value);
}

QJsonObject parseObject(const QString &text)
{
    if (text.isNull())
        return {};
    // Malformed text yields a null document and a top-level array is no object; both end as an
    // empty object, so callers need no error path.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

} // namespace

QJsonObject Session::toJson(bool withTokens) const
{
    QJsonObject json { { QLatin1String("homeserver"), homeserver }, { QLatin1String("userId"), userId } };
    putOptional(json, QLatin1String("deviceId"), deviceId);
    putOptional(json, QLatin1String("cryptoPrefix"), cryptoPrefix);
    if (withTokens) {
        json.insert(QLatin1String("accessToken"), accessToken);
        putOptional(json, QLatin1String("refreshToken"), refreshToken);
    }
    return json;
}

std::optional<Session> Session::fromJson(const QJsonObject &json)
{
    Session s;
    s.homeserver = json.value(QLatin1String("homeserver")).toString();
    s.userId = json.value(QLatin1String("userId")).toString();
    // toString() gives an empty string for a missing or non-string value, so this one test covers
    // absent, mistyped and empty fields.
    if (s.homeserver.isEmpty() || s.userId.isEmpty())
        return std::nullopt;
    s.deviceId = optionalString(json, QLatin1String("deviceId"));
    // May be empty: records written by writeSessionList carry no token, and that does not make
    // them invalid.
    s.accessToken = json.value(QLatin1String("accessToken")).toString();
    s.refreshToken = optionalString(json, QLatin1String("refreshToken"));
    s.cryptoPrefix = optionalString(json, QLatin1String("cryptoPrefix"));
    return s;
}

QVariantMap Session::toVariant() const
{
    QString server = homeserver;
    for (const auto scheme : { QLatin1String("https://"), QLatin1String("http://") }) {
        if (server.startsWith(scheme, Qt::CaseInsensitive)) {
            server.remove(0, scheme.size());
            break;
        }
    }
    return {
        { QStringLiteral("homeserver"), homeserver },
        { QStringLiteral("server"), server },
        { QStringLiteral("userId"), userId },
        { QStringLiteral("localPart"), localPart(userId) },
        { QStringLiteral("deviceId"), deviceId.value_or(QString()) },
        { QStringLiteral("cryptoPrefix"), cryptoPrefix.value_or(QString()) },
    };
}

int SessionList::indexOf(const QString &userId) const
{
    for (int i = 0; i < sessions.size(); ++i)
        if (sessions[i].userId == userId)
            return i;
    return -1;
}

const Session *SessionList::active() const
{
    // An empty active id means nobody is active, so it is not looked up. The returned pointer
    // refers to an element of this list and must not be used after the list changes or goes away.
    const int i = activeUserId.isEmpty() ? -1 : indexOf(activeUserId);
    return i < 0 ? nullptr : &sessions[i];
}

SessionList readSessionList(const core::LocalStorage &storage)
{
    SessionList list;
    const QJsonObject stored = parseObject(storage.getItem(kSessionsKey));
    const QJsonValue records = stored.value(QLatin1String("sessions"));
    // An array settles the matter even when it is empty; the older single record is consulted only
    // when there is no array at all.
    if (records.isArray()) {
        QSet<QString> seen;
        for (const QJsonValue &v : records.toArray()) {
            auto s = Session::fromJson(v.toObject());
            // Keeps user ids unique: of two records with the same id the first wins, and invalid
            // records are skipped.
            if (s && !seen.contains(s->userId)) {
                // The id is noted before the move on the next line takes the record's contents.
                seen.insert(s->userId);
                list.sessions.append(std::move(*s));
            }
        }
        list.activeUserId = stored.value(QLatin1String("activeUserId")).toString();
    } else if (auto legacy = Session::fromJson(parseObject(storage.getItem(kLegacySessionKey)))) {
        // Copied before the move below, which may leave the record's strings empty.
        list.activeUserId = legacy->userId;
        list.sessions.append(std::move(*legacy));
    }
    // An active id that names no session would strand the accounts behind the sign-in view.
    if (list.active() == nullptr)
        list.activeUserId = list.sessions.isEmpty() ? QString() : list.sessions.first().userId;
    return list;
}

void writeSessionList(core::LocalStorage &storage, const SessionList &list)
{
    QJsonArray records;
    for (const Session &s : list.sessions)
        records.append(s.toJson(false));
    QJsonObject json { { QLatin1String("sessions"), records } };
    // With nobody active a JSON null is stored; readSessionList turns it into an empty string and
    // then picks the first session, if there is one.
    json.insert(QLatin1String("activeUserId"),
        list.activeUserId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(list.activeUserId));
    storage.setItem(kSessionsKey, QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    // Removed after the new list is set, so the old record is not given up before its replacement
    // has been handed over.
    storage.removeItem(kLegacySessionKey);
}

QString localPart(const QString &userId)
{
    QString s = userId.startsWith(QLatin1Char('@')) ? userId.mid(1) : userId;
    // An id without a colon is returned whole, minus a leading "@".
    const int colon = s.indexOf(QLatin1Char(':'));
    return colon < 0 ? s : s.left(colon);
}

} // namespace quillo::app
