/*
 * Carries events both ways between a client's rooms and the verification logic. Timeline events
 * enter through onEvent(), when they arrive live or once they are decrypted, and m_seen drops
 * repeats. Outgoing events go through the send queue under a transaction id. The waiting callback
 * gets the server's event id from the synced copy or the echo, whichever comes first, and an empty
 * id if the send failed.
 */
#include "matrix/crypto/engine/RoomVerificationLink.h"

#include "core/Logging.h"
#include "matrix/Client.h"
#include "matrix/crypto/engine/Verifications.h"

namespace quillo::matrix::crypto {

using namespace Qt::StringLiterals;

namespace {
// Enough to remember every verification event of a long run; forgetting one only means it
// could be handed over twice, which the verification ignores.
constexpr qsizetype kSeenLimit = 4096;
} // namespace

RoomVerificationLink::RoomVerificationLink(Client *client, Verifications *verifications, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_verifications(verifications)
{
    verifications->setRoomSender(
        [this](const QString &roomId, const QString &type, const QJsonObject &content,
            std::function<void(const QString &)> sent) { send(roomId, type, content, std::move(sent)); });
    connect(client, &Client::liveEvent, this, [this](const QString &roomId, const RoomEvent &e) {
        // Our own event can come back live before the echo reports its id, so the callback is
        // settled before onEvent() hands the event over.
        if (e.sender == m_client->userId() && m_waiting.contains(e.transactionId))
            settle(e.transactionId, e.eventId);
        onEvent(roomId, e);
    });
    connect(client, &Client::eventsDecrypted, this, [this](const QString &roomId, const QStringList &ids) {
        const Room *room = m_client ? m_client->room(roomId) : nullptr;
        for (const QString &id : ids)
            if (const RoomEvent *e = room ? room->timeline().find(id) : nullptr)
                onEvent(roomId, *e);
    });
    connect(&client->sendQueue(), &SendQueue::echoChanged, this,
        [this](const QString &, const QString &txnId) { onEcho(txnId); });
}

void RoomVerificationLink::onEvent(const QString &roomId, const RoomEvent &event)
{
    // An event still encrypted is not added to m_seen, so its decrypted form can pass later under
    // the same id.
    if (!m_verifications || event.type == "m.room.encrypted"_L1 || event.eventId.isEmpty()
        || m_seen.contains(event.eventId))
        return;
    if (!m_verifications->handleRoomEvent(roomId, event))
        return;
    if (m_seen.size() >= kSeenLimit)
        m_seen.clear();
    m_seen.insert(event.eventId);
}

void RoomVerificationLink::send(const QString &roomId, const QString &type, const QJsonObject &content,
    std::function<void(const QString &)> sent)
{
    if (!m_client) {
        if (sent)
            sent(QString());
        return;
    }
    const QString txnId = m_client->send(roomId, type, content);
    m_outgoing.insert(txnId);
    // Without a callback the id is still in m_outgoing, so onEcho() can withdraw a failed send.
    if (sent)
        m_waiting.insert(txnId, std::move(sent));
}

void RoomVerificationLink::onEcho(const QString &txnId)
{
    if (!m_outgoing.contains(txnId) || !m_client)
        return;
    const LocalEcho *echo = m_client->sendQueue().find(txnId);
    if (!echo) {
        m_outgoing.remove(txnId); // its server copy arrived (see the live events)
        return;
    }
    if (!echo->eventId.isEmpty()) {
        m_outgoing.remove(txnId);
        settle(txnId, echo->eventId);
    } else if (echo->status == "not_sent"_L1) {
        // Out of turn once the others went on: it is not offered for a retry.
        qCWarning(lcCrypto) << "a verification message could not be sent:" << echo->error;
        // Forgotten before cancel(), so an echo change raised from there would find nothing left
        // to handle.
        m_outgoing.remove(txnId);
        m_client->sendQueue().cancel(txnId);
        settle(txnId, QString());
    }
}

void RoomVerificationLink::settle(const QString &txnId, const QString &eventId)
{
    // take() removes the callback before it runs, so a second report of the same id does nothing.
    if (auto sent = m_waiting.take(txnId))
        sent(eventId);
}

} // namespace quillo::matrix::crypto
