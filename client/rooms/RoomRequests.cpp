/*
 * Builds and sends the requests that room operations share, and turns each HTTP response into a
 * Result. Callbacks are created with the client as their context. A failure carries the request's
 * own error on to the caller unchanged.
 */
#include "client/rooms/RoomRequests.h"

#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

namespace quillo::client::roomreq {

using namespace Qt::StringLiterals;

matrix::MatrixError notConnected()
{
    return matrix::MatrixError::local(u"Not connected"_s);
}

void send(matrix::Client &client, matrix::HttpRequest request, JsonDone done)
{
    client.http().send(std::move(request), matrix::Callback<matrix::HttpResponse>(&client, [done](matrix::HttpResponse r) {
                           if (!r.ok())
                               done(matrix::Result<QJsonObject>::failure(*r.error));
                           else
                               done(matrix::Result<QJsonObject>{r.json, {}});
                       }));
}

matrix::HttpRequest deleteRequest(const QString &path)
{
    matrix::HttpRequest r;
    r.method = "DELETE";
    r.path = path;
    return r;
}

matrix::HttpRequest stateRequest(const QString &roomId, const QString &type, const QString &stateKey,
    const QJsonObject &content)
{
    return matrix::HttpRequest::json("PUT", matrix::api::v3({ u"rooms"_s, roomId, u"state"_s, type, stateKey }), content);
}

void join(matrix::Client &client, const QString &idOrAlias, matrix::Callback<matrix::Result<QString>> done)
{
    // This path calls done before join returns, so a caller must not rely on the answer arriving
    // later.
    if (const matrix::Room *room = client.room(idOrAlias); room && room->membership() == "join"_L1) {
        done(matrix::Result<QString>{room->id(), {}});
        return;
    }
    matrix::api::join(client.http(), idOrAlias,
                      matrix::Callback<matrix::Result<QJsonObject>>(&client, [idOrAlias, done](matrix::Result<QJsonObject> r) {
                          if (!r.ok()) {
                              done(matrix::Result<QString>::failure(*r.error));
                              return;
                          }
                          const QString id = matrix::json::str(r.value, "room_id"_L1);
                          // If the reply has no room id, the caller gets back what it passed in,
                          // which may be an alias.
                          done(matrix::Result<QString>{id.isEmpty() ? idOrAlias : id, {}});
                      }));
}

bool isUnrecognized(const matrix::MatrixError &e)
{
    // Decided by the Matrix error code alone; an HTTP status such as 404 without this code does
    // not count.
    return e.errcode == "M_UNRECOGNIZED"_L1;
}

} // namespace quillo::client::roomreq
