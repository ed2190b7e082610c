#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>

class QTcpSocket;

namespace quillo::bench {

// A homeserver just big enough for the window to sign in and sync: /login, /versions, the
// initial /sync answered with a prepared payload, later syncs with queued batches (or an
// empty answer after a short wait), and an empty JSON object for everything else.
class FakeSyncServer : public QObject {
    Q_OBJECT
public:
    explicit FakeSyncServer(QByteArray initialSync, QObject *parent = nullptr);
    ~FakeSyncServer() override;
    bool listen();
    QString address() const;
    // Answered to the next incremental sync.
    void queueBatch(const QByteArray &batch) { m_queued.append(batch); }

signals:
    void batchServed();

private:
    void onReadable(QTcpSocket *socket);
    QByteArray answer(const QByteArray &method, const QByteArray &target, QTcpSocket *socket);
    void reply(QTcpSocket *socket, const QByteArray &body);

    QTcpServer m_server;
    QByteArray m_initial;
    QList<QByteArray> m_queued;
    int m_served = 0;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace quillo::bench
