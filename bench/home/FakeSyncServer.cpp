/*
 * Answers the window's HTTP requests from memory on the event loop of the thread that owns it.
 * Bytes from a socket collect in a buffer per connection until a request is whole; its method and
 * target then select a JSON body, which is written back at once or, for an idle sync, after a
 * delay. A sync without a since token gets the prepared payload, and later ones use up the queued
 * batches in order. listen() must succeed before address() gives a usable port.
 */
#include "FakeSyncServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace quillo::bench {

FakeSyncServer::FakeSyncServer(QByteArray initialSync, QObject *parent)
    : QObject(parent)
    , m_initial(std::move(initialSync))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            // The buffer goes with its socket, so a later socket at the same address cannot
            // inherit old bytes. deleteLater() is used because this runs inside a signal of that
            // same socket.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeSyncServer::~FakeSyncServer()
{
    // The sockets die with the server below, after the buffers their handlers would touch.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

bool FakeSyncServer::listen()
{
    // Port 0 lets the system choose a free port, which address() then reads back.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString FakeSyncServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void FakeSyncServer::onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read may hold several requests or only part of one. The loop answers the complete ones
    // and leaves the rest in the buffer for the next readyRead.
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < end + 4 + length)
            return;
        const QList<QByteArray> request = head.left(head.indexOf('\r')).split(' ');
        buffer.remove(0, end + 4 + length);
        if (request.size() < 2)
            return socket->close();
        const QByteArray body = answer(request.at(0), request.at(1), socket);
        // A null body means that answer() has arranged a later reply, so nothing may be written
        // now.
        if (!body.isNull())
            reply(socket, body);
    }
}

QByteArray FakeSyncServer::answer(const QByteArray &method, const QByteArray &target, QTcpSocket *socket)
{
    // The target is only a path and query, so a dummy scheme and host are put in front to let QUrl
    // split it.
    const QUrl url(QString::fromLatin1("http://x" + target));
    const QString path = url.path();
    if (path.endsWith(u"/versions"))
        return R"({"versions":["v1.1","v1.6","v1.11"]})";
    if (path.endsWith(u"/login") && method == "POST")
        return R"({"user_id":"@me:bench.example","access_token":"bench-token","device_id":"BENCH"})";
    if (path.endsWith(u"/login"))
        return R"({"flows":[{"type":"m.login.password"}]})";
    if (path.endsWith(u"/whoami"))
        return R"({"user_id":"@me:bench.example","device_id":"BENCH"})";
    if (path.endsWith(u"/filter") && method == "POST")
        return R"({"filter_id":"1"})";
    if (path.endsWith(u"/keys/upload"))
        return R"({"one_time_key_counts":{"signed_curve25519":50}})";
    if (path.endsWith(u"/sync")) {
        const QUrlQuery query(url);
        if (!query.hasQueryItem(QStringLiteral("since")))
            return m_initial;
        if (!m_queued.isEmpty()) {
            ++m_served;
            // The zero timer fires once control is back in the event loop, after onReadable() has
            // written this batch to the socket.
            QTimer::singleShot(0, this, &FakeSyncServer::batchServed);
            return m_queued.takeFirst();
        }
        // Nothing new: answer empty after a short wait, as a long poll would.
        const QByteArray since = query.queryItemValue(QStringLiteral("since")).toLatin1();
        // The client may hang up during the 300 ms, and the socket is then deleted. The guard
        // turns null in that case and the reply is dropped.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(300, this, [this, guard, since] {
            if (guard)
                reply(guard, R"({"next_batch":")" + since + R"("})");
        });
        return QByteArray();
    }
    return "{}";
}

void FakeSyncServer::reply(QTcpSocket *socket, const QByteArray &body)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body);
}

} // namespace quillo::bench
