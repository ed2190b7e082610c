#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"
#include "matrix/crypto/engine/SasVerification.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

namespace quillo::matrix {
class HttpClient;
struct RoomEvent;
} // namespace quillo::matrix

namespace quillo::matrix::crypto {

class CrossSigning;
class DeviceTracker;

// The verifications of this device: requests we send to our other devices or to another user,
// requests that arrive as to-device events or in a room, and what a finished one changes: the other device
// (and the identity its MAC vouched for) becomes verified and is signed with our cross-signing
// keys when this device holds them. A cancelled or failed verification changes no trust.
class Verifications : public QObject {
    Q_OBJECT
public:
    Verifications(HttpClient *http, DeviceTracker *devices, CrossSigning *crossSigning,
        VerificationContext self, QObject *parent = nullptr);

    // Asks our other devices, or another user's devices, to verify; null when there is no
    // device to ask.
    SasVerification *requestSelf();
    // With a device id, only that device of the user is asked.
    SasVerification *requestUser(const QString &userId, const QString &deviceId = {});

    // Sends a room event; `sent` gets its event id, or "" when it could not be sent.
    using RoomSender = std::function<void(const QString &roomId, const QString &type,
        const QJsonObject &content, std::function<void(const QString &eventId)> sent)>;
    void setRoomSender(RoomSender sender) { m_sendToRoom = std::move(sender); }

    // Asks another user in a room (their direct conversation); the verification exists once the
    // request event is on the server, its id being the transaction id.
    void requestInRoom(const QString &roomId, const QString &userId, Callback<matrix::Result<SasVerification *>> done);

    // Pending and finished verifications of this run, oldest first.
    QList<SasVerification *> all() const;
    // A verification over to-device messages.
    SasVerification *find(const QString &userId, const QString &transactionId) const;

    // An unencrypted or decrypted to-device event; answers false when it is not a verification
    // event.
    bool handleToDevice(const QString &type, const QString &sender, const QJsonObject &content);
    // A (decrypted) room event; answers false when it is not a verification event.
    bool handleRoomEvent(const QString &roomId, const RoomEvent &event);

    // Replaces the 10-minute limit of new verifications and the clock (tests).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    void setClock(std::function<qint64()> clock) { m_now = std::move(clock); }

    // Whether verification messages are still on their way to the server.
    bool isSending() const { return m_sending || !m_outbox.isEmpty(); }

signals:
    // A request from another device arrived (it is pending and in phase Requested).
    void requestReceived(quillo::matrix::crypto::SasVerification *verification);
    // A verification finished successfully and its trust was recorded.
    void verified(const QString &userId, const QString &deviceId);
    // Every verification message handed over so far reached the server (or failed).
    void sent();

private:
    SasVerification *create(const QString &txn, const QString &userId, const QString &deviceId, bool ours,
        const QString &roomId, int timeoutMs);
    SasVerification *findInRoom(const QString &roomId, const QString &requestId) const;
    SasVerification *request(const QString &userId, const QStringList &devices);
    void onRequest(const QString &sender, const QJsonObject &content);
    void onRoomRequest(const QString &roomId, const RoomEvent &event);
    // Milliseconds a request sent at `ts` has left; 0 when it is stale or from the future.
    int timeLeft(qint64 ts) const;
    void onChanged(SasVerification *v);
    void applyTrust(SasVerification *v);
    void sendTo(
        const QString &userId, const QString &type, const QJsonObject &content, const QStringList &devices);
    void sendNext();
    qint64 now() const;

    HttpClient *m_http;
    RoomSender m_sendToRoom;
    DeviceTracker *m_devices;
    CrossSigning *m_crossSigning;
    VerificationContext m_self;
    QList<QPointer<SasVerification>> m_flows;
    // Devices a request of ours went to, until one answers.
    QHash<SasVerification *, QStringList> m_asked;
    int m_timeoutMs = SasVerification::kDefaultTimeoutMs;
    std::function<qint64()> m_now;
    quint64 m_txn = 0;
    // One message at a time: the other side must see them in the order the protocol sends them.
    struct Outgoing {
        QString path;
        QString type;
        QJsonObject body;
    };
    QList<Outgoing> m_outbox;
    bool m_sending = false;
};

} // namespace quillo::matrix::crypto
