#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

#include <functional>

namespace quillo::test {

// A tiny HTTP/1.1 server on 127.0.0.1 whose answers a test scripts per request, including the
// failures a real network produces: silence, a connection dropped mid-body, oversized bodies.
class ScriptedServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Answer
    {
        int status = 200;
        QByteArray body = "{}";
        QList<QPair<QByteArray, QByteArray>> headers;
        bool silent = false;       // never answer
        int dropAfterBytes = -1;   // close the connection after this much of the body
        int delayMs = 0;
    };
    using Handler = std::function<Answer(const Request &)>;

    explicit ScriptedServer(Handler handler, QObject *parent = nullptr);
    QString baseUrl() const;
    const QList<Request> &requests() const { return m_requests; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

private:
    void onConnection();
    void tryParse(class QTcpSocket *socket);
    void reply(class QTcpSocket *socket, const Answer &answer);

    Handler m_handler;
    QList<Request> m_requests;
    QHash<class QTcpSocket *, QByteArray> m_buffers;
};

} // namespace quillo::test
