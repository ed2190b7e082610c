#pragma once

#include "matrix/http/MatrixError.h"

#include <QObject>
#include <QString>

namespace quillo::client {

// Why the sync stopped and will not resume by itself: the homeserver refused it in a way that
// waiting will not change (HTTP 400 such as a refused filter, 401 that no token refresh could
// mend, 403, 404). While it holds, the last state given to `onSync` is "ERROR", no further sync
// requests are made, and `ChatClient::syncFailure()` answers it; `ChatClient::retrySync()` or the
// next `startChat` tries again. Transient failures (network, timeouts, 429, 5xx) never produce
// one: they show as "RECONNECTING" (then "ERROR" after three in a row) while the sync keeps
// retrying with growing back-off.
struct SyncFailure {
    Q_GADGET
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QString errcode MEMBER errcode)
    Q_PROPERTY(int httpStatus MEMBER httpStatus)
public:
    QString message; // the server's text with its error code: "M_FORBIDDEN: ... (HTTP 403)"
    QString errcode; // "M_UNKNOWN", "M_FORBIDDEN", ...; empty when the server gave none
    int httpStatus = 0;

    static SyncFailure from(const matrix::MatrixError &error)
    {
        return SyncFailure { error.message(), error.errcode, error.httpStatus };
    }
};

} // namespace quillo::client
