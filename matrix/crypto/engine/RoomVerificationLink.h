#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>

namespace quillo::matrix {
class Client;
struct RoomEvent;
} // namespace quillo::matrix

namespace quillo::matrix::crypto {

class Verifications;

// Carries in-room verifications over one client: hands the verification events of its rooms'
// timelines (once decrypted) to the verifications, and sends theirs through the client's send
// queue, so that they keep their order and are encrypted where the room is.
class RoomVerificationLink : public QObject {
    Q_OBJECT
public:
    RoomVerificationLink(Client *client, Verifications *verifications, QObject *parent = nullptr);

private:
    void onEvent(const QString &roomId, const RoomEvent &event);
    void send(const QString &roomId, const QString &type, const QJsonObject &content,
        std::function<void(const QString &)> sent);
    void onEcho(const QString &txnId);
    void settle(const QString &txnId, const QString &eventId);

    QPointer<Client> m_client;
    QPointer<Verifications> m_verifications;
    // Our events on their way, by transaction id, until the server named them.
    QHash<QString, std::function<void(const QString &)>> m_waiting;
    QSet<QString> m_outgoing;
    // Events already handed over (an event can come once failed and again decrypted).
    QSet<QString> m_seen;
};

} // namespace quillo::matrix::crypto
