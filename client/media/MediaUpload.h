#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QByteArray>
#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// An upload is given up only when it makes no progress for this long; large files may take
// much longer in total.
inline constexpr int MEDIA_UPLOAD_STALL_MS = 30000;

// Uploads bytes to the homeserver's media repository and answers the content URI ("mxc://…").
// `fileName` may be empty; an empty `mimeType` sends application/octet-stream.
// `stallMs` replaces the no-progress limit (tests).
void uploadMedia(matrix::Client *client, const QByteArray &bytes, const QString &fileName,
    const QString &mimeType, matrix::Callback<matrix::Result<QString>> done,
    int stallMs = MEDIA_UPLOAD_STALL_MS);

} // namespace quillo::client
