#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"
#include "matrix/http/HttpRequest.h"

#include <QJsonObject>

namespace quillo::matrix {
class Client;
}

// Small request helpers shared by the room operations.
namespace quillo::client::roomreq {

using JsonDone = matrix::Callback<matrix::Result<QJsonObject>>;
using VoidDone = matrix::Callback<matrix::VoidResult>;

matrix::MatrixError notConnected();
inline matrix::VoidResult ok() { return {}; }

// Sends one request; answers the JSON body or the request's error.
void send(matrix::Client &client, matrix::HttpRequest request, JsonDone done);
// "DELETE {path}" with no body.
matrix::HttpRequest deleteRequest(const QString &path);
// "PUT" of a room's state event.
matrix::HttpRequest stateRequest(const QString &roomId, const QString &type, const QString &stateKey,
    const QJsonObject &content);

// Joins a room by id or alias; a room I already joined needs no request. Answers the room id.
void join(matrix::Client &client, const QString &idOrAlias, matrix::Callback<matrix::Result<QString>> done);

// True for the error a server gives for an endpoint it does not know.
bool isUnrecognized(const matrix::MatrixError &e);

} // namespace quillo::client::roomreq
