/*
 * Turns client-server operations into HTTP requests and hands their answers back as a JSON object
 * or an error. The public functions build a path and a body, and call() sends the request and
 * converts the response. Nothing is returned directly or kept between calls: results arrive
 * through the `done` callback. Token refresh differs from the rest, as its path comes from the
 * caller and a second path may be tried before `done` runs.
 */
#include "matrix/api/Endpoints.h"

#include <QPointer>

namespace quillo::matrix::api {

using namespace Qt::StringLiterals;

namespace {

// The one place where requests leave this code. An HTTP failure becomes a failed Result with its
// error unchanged, which relies on `error` being set whenever ok() is false. On success only the
// JSON is passed on.
void call(HttpClient &http, HttpRequest req, JsonDone done)
{
    http.send(std::move(req), Callback<HttpResponse>(&http, [done](HttpResponse r) {
                  if (!r.ok())
                      done(Result<QJsonObject>::failure(*r.error));
                  else
                      done(Result<QJsonObject>{r.json, {}});
              }));
}

const QString kRefreshV3 = u"/_matrix/client/v3/refresh"_s;
const QString kRefreshV1 = u"/_matrix/client/v1/refresh"_s;

// `fallback` bounds the recursion: refresh() passes true and the second attempt passes false, so
// two paths at most are tried. If v3 answers 404 without an errcode, v1 is asked; a 404 from v1
// then goes to `done` as the final error.
void refreshAt(HttpClient &http, const QString &refreshToken, const QString &path, JsonDone done,
    std::optional<int> max429Retries, bool fallback)
{
    HttpRequest req = HttpRequest::json("POST", path, { { u"refresh_token"_s, refreshToken } });
    // The refresh token in the body is the credential here. The access token may have expired
    // already, so it is left out.
    req.authenticated = false;
    if (max429Retries)
        req.max429Retries = *max429Retries;
    // The answer comes after this function has returned, so the lambda keeps a guarded pointer
    // instead of relying on the reference. If the client is gone, no second attempt is made.
    QPointer<HttpClient> guard(&http);
    call(http, std::move(req), JsonDone(&http, [=](Result<QJsonObject> r) {
        // A server that does not know this path has never seen the refresh token either,
        // so asking at the other one spends nothing.
        // Older servers answer an unknown path with 400 M_UNRECOGNIZED rather than 404.
        const bool unrecognized = r.error && r.error->errcode == "M_UNRECOGNIZED"_L1;
        // Both status and errcode count. A 404 or 405 with no errcode or with M_UNRECOGNIZED means
        // the path is unknown, and so does a 400 with M_UNRECOGNIZED. A 404 with another errcode,
        // or a 401 M_UNKNOWN_TOKEN, comes from a server that handled the request, so it is final.
        const bool unknownPath = r.error
            && (((r.error->httpStatus == 404 || r.error->httpStatus == 405)
                    && (r.error->errcode.isEmpty() || unrecognized))
                || (r.error->httpStatus == 400 && unrecognized));
        if (unknownPath && fallback && guard) {
            // The retry keeps the caller's limit for rate-limited answers. Any path other than v3
            // falls back to v3.
            refreshAt(*guard, refreshToken, path == kRefreshV3 ? kRefreshV1 : kRefreshV3, done, max429Retries,
                false);
            return;
        }
        done(std::move(r));
    }));
}

} // namespace

QJsonObject passwordAuth(const QString &userId, const QString &password)
{
    return QJsonObject{
        {u"type"_s, u"m.login.password"_s},
        {u"identifier"_s, QJsonObject{{u"type"_s, u"m.id.user"_s}, {u"user"_s, userId}}},
        {u"password"_s, password},
    };
}

// Segments are given one by one so that each is encoded on its own: a slash inside an id must not
// split the path. {"rooms", id, "leave"} gives the prefix followed by /rooms/<encoded id>/leave.
QString v3(std::initializer_list<QString> segments)
{
    return u"/_matrix/client/v3"_s + path(segments);
}

void whoami(HttpClient &http, JsonDone done)
{
    call(http, HttpRequest::get(v3({u"account"_s, u"whoami"_s})), std::move(done));
}

void logout(HttpClient &http, JsonDone done)
{
    call(http, HttpRequest::json("POST", v3({u"logout"_s}), {}), std::move(done));
}

void refresh(HttpClient &http, const QString &refreshToken, const QString &path, JsonDone done,
    std::optional<int> max429Retries)
{
    refreshAt(http, refreshToken, path, std::move(done), max429Retries, true);
}

// The password goes along with the first request, so no earlier round trip asks which
// authentication stages the server wants.
void deactivate(HttpClient &http, const QString &userId, const QString &password, bool erase, JsonDone done)
{
    const QJsonObject body{{u"auth"_s, passwordAuth(userId, password)}, {u"erase"_s, erase}};
    call(http, HttpRequest::json("POST", v3({u"account"_s, u"deactivate"_s}), body), std::move(done));
}

void changePassword(HttpClient &http, const QString &userId, const QString &current, const QString &next,
                    bool logoutDevices, JsonDone done)
{
    const QJsonObject body{
        {u"auth"_s, passwordAuth(userId, current)},
        {u"new_password"_s, next},
        {u"logout_devices"_s, logoutDevices},
    };
    call(http, HttpRequest::json("POST", v3({u"account"_s, u"password"_s}), body), std::move(done));
}

void getPresence(HttpClient &http, const QString &userId, JsonDone done)
{
    call(http, HttpRequest::get(v3({u"presence"_s, userId, u"status"_s})), std::move(done));
}

void setPresence(HttpClient &http, const QString &userId, const QString &presence, const QString &statusMsg,
                 JsonDone done, std::optional<int> max429Retries)
{
    QJsonObject body{{u"presence"_s, presence}};
    if (!statusMsg.isEmpty())
        body.insert(u"status_msg"_s, statusMsg);
    HttpRequest req = HttpRequest::json("PUT", v3({u"presence"_s, userId, u"status"_s}), body);
    // This tests whether a value was given, not whether it is nonzero: 0 is passed on too, while
    // nullopt keeps the request's default.
    if (max429Retries)
        req.max429Retries = *max429Retries;
    call(http, std::move(req), std::move(done));
}

void getAccountData(HttpClient &http, const QString &userId, const QString &type, JsonDone done)
{
    call(http, HttpRequest::get(v3({u"user"_s, userId, u"account_data"_s, type})), std::move(done));
}

// The PUT replaces the whole content stored under this type, so callers must pass every field they
// want to keep.
void putAccountData(HttpClient &http, const QString &userId, const QString &type, const QJsonObject &content, JsonDone done)
{
    call(http, HttpRequest::json("PUT", v3({u"user"_s, userId, u"account_data"_s, type}), content), std::move(done));
}

void createRoom(HttpClient &http, const QJsonObject &body, JsonDone done)
{
    call(http, HttpRequest::json("POST", v3({u"createRoom"_s}), body), std::move(done));
}

void join(HttpClient &http, const QString &roomIdOrAlias, JsonDone done)
{
    call(http, HttpRequest::json("POST", v3({u"join"_s, roomIdOrAlias}), {}), std::move(done));
}

void invite(HttpClient &http, const QString &roomId, const QString &userId, JsonDone done)
{
    call(http, HttpRequest::json("POST", v3({u"rooms"_s, roomId, u"invite"_s}), {{u"user_id"_s, userId}}), std::move(done));
}

void leave(HttpClient &http, const QString &roomId, JsonDone done)
{
    call(http, HttpRequest::json("POST", v3({u"rooms"_s, roomId, u"leave"_s}), {}), std::move(done));
}

void sendReceipt(HttpClient &http, const QString &roomId, const QString &type, const QString &eventId,
                 const QString &threadId, JsonDone done)
{
    QJsonObject body;
    // The field is omitted rather than sent empty, because its absence is what makes a receipt
    // unthreaded.
    if (!threadId.isEmpty())
        body.insert(u"thread_id"_s, threadId);
    call(http, HttpRequest::json("POST", v3({u"rooms"_s, roomId, u"receipt"_s, type, eventId}), body), std::move(done));
}

void setTyping(HttpClient &http, const QString &roomId, const QString &userId, bool typing, int timeoutMs, JsonDone done)
{
    QJsonObject body{{u"typing"_s, typing}};
    // A timeout only has meaning while typing; `typing` false ends the notice by itself.
    if (typing)
        body.insert(u"timeout"_s, timeoutMs);
    call(http, HttpRequest::json("PUT", v3({u"rooms"_s, roomId, u"typing"_s, userId}), body), std::move(done));
}

// The transaction id is part of the path, so repeating the request with the same id does not
// create a second redaction. Client::redact() makes a new id for each call.
void redact(HttpClient &http, const QString &roomId, const QString &eventId, const QString &txnId,
            const QString &reason, JsonDone done)
{
    QJsonObject body;
    if (!reason.isEmpty())
        body.insert(u"reason"_s, reason);
    call(http, HttpRequest::json("PUT", v3({u"rooms"_s, roomId, u"redact"_s, eventId, txnId}), body), std::move(done));
}

} // namespace quillo::matrix::api
