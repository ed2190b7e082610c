#include "client/messages/SendTracker.h"

#include "matrix/Client.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

// Lives as a child of the client, so a stopped client takes its watches with it.
class SendWatch : public QObject {
public:
    SendWatch(matrix::Client *client, const QString &txnId, SendDone done)
        : QObject(client)
        , m_client(client)
        , m_txnId(txnId)
        , m_done(std::move(done))
    {
        connect(
            client, &matrix::Client::liveEvent, this, [this](const QString &, const matrix::RoomEvent &e) {
                // The server's copy may arrive through sync before the send answer.
                if (e.transactionId == m_txnId && e.sender == m_client->userId())
                    m_eventId = e.eventId;
            });
        connect(client, &matrix::Client::echoChanged, this, [this](const QString &, const QString &txn) {
            if (txn == m_txnId)
                check();
        });
    }

    void check()
    {
        const matrix::LocalEcho *e = m_client->sendQueue().find(m_txnId);
        if (!e)
            return finish(matrix::Result<QString> { m_eventId, {} });
        if (e->status == "sent"_L1)
            return finish(matrix::Result<QString> { e->eventId, {} });
        if (e->status == "not_sent"_L1)
            return finish(
                matrix::Result<QString>::failure(e->failure.value_or(matrix::MatrixError::local(e->error))));
        if (e->status == "cancelled"_L1) {
            matrix::MatrixError cancelled;
            cancelled.kind = matrix::MatrixError::Kind::Cancelled;
            cancelled.error = u"Cancelled"_s;
            return finish(matrix::Result<QString>::failure(cancelled));
        }
    }

private:
    void finish(matrix::Result<QString> r)
    {
        disconnect(m_client, nullptr, this, nullptr);
        SendDone done = std::move(m_done);
        deleteLater();
        done(std::move(r));
    }

    matrix::Client *m_client;
    QString m_txnId;
    QString m_eventId;
    SendDone m_done;
};

} // namespace

void trackSend(matrix::Client *client, const QString &txnId, SendDone done)
{
    if (!client) {
        done(matrix::Result<QString>::failure(matrix::MatrixError::local(u"Not connected"_s)));
        return;
    }
    auto *watch = new SendWatch(client, txnId, std::move(done));
    // The echo may already be settled (a failure found before any request).
    watch->check();
}

void queueAndTrack(matrix::Client *client, const QString &roomId, const QString &type,
    const QJsonObject &content, SendDone done)
{
    if (!client) {
        done(matrix::Result<QString>::failure(matrix::MatrixError::local(u"Not connected"_s)));
        return;
    }
    // A failure decided inside send() (no encryption yet) leaves the echo "not_sent", which
    // the first check sees.
    trackSend(client, client->send(roomId, type, content), std::move(done));
}

} // namespace quillo::client
