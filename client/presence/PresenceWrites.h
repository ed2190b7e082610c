#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// The own presence is written through here only. Writes of one account leave one at a time and
// in order, and each reads the status message as it leaves: two writes in flight can reach the
// server in either order, and one carrying an older status message would undo a newer one.
class PresenceWrites : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The queue of a client; created on first use. Null without a client.
    static PresenceWrites *of(matrix::Client *client);

    // Sets the presence with the status message `getMyStatusMessage` gives when the request
    // leaves. `max429Retries` replaces the HTTP layer's own retries of rate-limited answers.
    void write(const QString &presence, matrix::Callback<matrix::Result<QJsonObject>> done,
        std::optional<int> max429Retries = std::nullopt);

private:
    struct Pending {
        QString presence;
        matrix::Callback<matrix::Result<QJsonObject>> done;
        std::optional<int> max429Retries;
    };
    void next();

    std::deque<Pending> m_pending;
    bool m_busy = false;
};

} // namespace quillo::client
