/*
 * Accepts connections on a loopback port, turns the incoming bytes into requests and lets the
 * handler decide each answer. Bytes gather in a buffer per socket, because a request may arrive in
 * pieces or several at once; tryParse cuts off the complete ones, records them and passes each to
 * the handler. The answer is then dropped, delayed or written at once by reply. Everything runs
 * from socket signals and timers, so a test must keep its event loop turning.
 */
#include "matrix/ScriptedServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace quillo::test {

ScriptedServer::ScriptedServer(Handler handler, QObject *parent)
    : QTcpServer(parent), m_handler(std::move(handler))
{
    connect(this, &QTcpServer::newConnection, this, &ScriptedServer::onConnection);
    // Port 0 lets the system pick a free port, so baseUrl is only meaningful after this call.
    listen(QHostAddress::LocalHost, 0);
}

QString ScriptedServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

void ScriptedServer::onConnection()
{
    while (QTcpSocket *socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_buffers[socket] += socket->readAll();
            tryParse(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedServer::tryParse(QTcpSocket *socket)
{
    QByteArray &buf = m_buffers[socket];
    for (;;) {
        const int headerEnd = buf.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request r;
        // Splitting on the line feed leaves a carriage return on each line, which the trimmed
        // calls remove.
        const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = r.headers.value("content-length", "0").toInt();
        // With the blank line at 40 and a length of 10, 54 bytes are needed; until then the buffer
        // stays untouched for the next readyRead.
        if (buf.size() < headerEnd + 4 + length)
            return;
        r.body = buf.mid(headerEnd + 4, length);
        buf.remove(0, headerEnd + 4 + length);
        m_requests.append(r);
        const Answer answer = m_handler(r);
        // The request is already recorded and removed, so a silent answer still shows up in
        // requests().
        if (answer.silent)
            continue;
        // The socket is the timer's context, so a pending answer is cancelled if the socket is
        // deleted first.
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, socket, [this, socket, answer] { reply(socket, answer); });
        else
            reply(socket, answer);
    }
}

void ScriptedServer::reply(QTcpSocket *socket, const Answer &answer)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    for (const auto &[name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    // Content-Length above still gives the full size, so the client sees a body cut short. With
    // the default body and a value of 1 it is promised two bytes and gets one; 0 sends the headers
    // alone.
    if (answer.dropAfterBytes >= 0) {
        socket->write(out + answer.body.left(answer.dropAfterBytes));
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->write(out + answer.body);
}

} // namespace quillo::test
