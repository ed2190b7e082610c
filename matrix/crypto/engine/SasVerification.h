#pragma once

#include "matrix/crypto/Sas.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace quillo::matrix::crypto {

class DeviceTracker;

// What one verification needs of its surroundings.
struct VerificationContext {
    QString userId;
    QString deviceId;
    QString ed25519; // this device's signing key
    DeviceTracker *devices = nullptr;
    // Sends a verification event to devices of the other party (or into the room).
    std::function<void(const QString &type, const QJsonObject &content, const QStringList &toDevices)> send;
    // Set for a verification in a room: its messages are room events that refer to the request
    // event, whose id is the transaction id.
    QString roomId;
    // Our own master key to vouch for in the MAC ("" when this device does not trust one).
    std::function<QString()> ownMasterKey;
};

// One interactive verification with emoji ("m.sas.v1", key agreement "curve25519-hkdf-sha256",
// MAC "hkdf-hmac-sha256.v2"): request, ready, start, accept, key, mac, done and cancel, as
// to-device messages that carry the transaction id or as room events that refer to the request. Messages out of turn, unknown methods, a broken commitment or a key that
// does not match its MAC cancel it with the protocol's code; nothing is trusted before both
// sides said done.
class SasVerification : public QObject {
    Q_OBJECT
public:
    enum class Phase { Requested, Ready, Started, Done, Cancelled };
    static constexpr int kDefaultTimeoutMs = 10 * 60 * 1000;

    SasVerification(VerificationContext context, QString transactionId, QString otherUserId,
        QString otherDeviceId, bool initiatedHere, int timeoutMs, QObject *parent = nullptr);

    QString transactionId() const { return m_txn; }
    QString otherUserId() const { return m_otherUser; }
    QString otherDeviceId() const { return m_otherDevice; }
    bool initiatedHere() const { return m_initiatedHere; }
    // The room of an in-room verification, "" for one over to-device messages.
    QString roomId() const { return m_ctx.roomId; }
    bool isSelfVerification() const { return m_otherUser == m_ctx.userId; }
    Phase phase() const { return m_phase; }
    bool isPending() const { return m_phase != Phase::Done && m_phase != Phase::Cancelled; }
    // Set when cancelled: the code either side gave.
    QString cancelCode() const { return m_cancelCode; }
    bool cancelledHere() const { return m_cancelledHere; }
    // The seven emoji once both keys are known.
    QList<SasEmoji> emoji() const { return m_emoji; }
    bool hasSas() const { return m_sas != nullptr; }
    bool confirmed() const { return m_confirmed; }
    // Milliseconds left before the verification times out.
    int remainingMs() const { return m_timer.remainingTime(); }

    // What the MAC proved once done: the device's signing key and, when it was sent, the
    // other party's master key.
    QString verifiedDeviceKey() const { return m_verifiedDeviceKey; }
    QString verifiedMasterKey() const { return m_verifiedMasterKey; }

    // The responder agrees to verify (sends ready).
    void accept();
    // Starts the emoji comparison (either side, once ready).
    void startSas();
    // The user saw the same emoji: sends our MAC.
    void confirm();
    // The user saw other emoji.
    void reportMismatch() { cancel(QStringLiteral("m.mismatched_sas")); }
    void cancel(const QString &code = QStringLiteral("m.user"));
    // Another device of ours answered the request: ends it here without a message.
    void handledElsewhere();

    // An event of this transaction from the other party.
    void handle(const QString &type, const QJsonObject &content);

signals:
    void changed();

private:
    void onReady(const QJsonObject &content);
    void onStart(const QJsonObject &content);
    void onAccept(const QJsonObject &content);
    void onKey(const QJsonObject &content);
    void onMac(const QJsonObject &content);
    void onDone();
    void onCancel(const QJsonObject &content);
    void acceptStart(const QJsonObject &content);
    void computeEmoji();
    void checkMac();
    void finishIfDone();
    void send(const QString &type, QJsonObject content);
    QJsonObject withReference(QJsonObject content) const;
    void setPhase(Phase phase);
    bool weStarted() const { return m_weStarted; }

    VerificationContext m_ctx;
    QString m_txn;
    QString m_otherUser;
    QString m_otherDevice;
    bool m_initiatedHere;
    Phase m_phase = Phase::Requested;
    QString m_cancelCode;
    bool m_cancelledHere = false;
    QTimer m_timer;

    std::unique_ptr<Sas> m_sas;
    bool m_weStarted = false;
    QJsonObject m_startContent; // the start that won, as sent
    QString m_commitment; // the accepter's, when we started
    bool m_accepted = false;
    bool m_sentKey = false;
    QString m_theirKey;
    QList<SasEmoji> m_emoji;
    bool m_confirmed = false;
    QJsonObject m_theirMac;
    bool m_macChecked = false;
    bool m_keysReread = false;
    bool m_sentDone = false;
    bool m_receivedDone = false;
    QString m_verifiedDeviceKey;
    QString m_verifiedMasterKey;
};

} // namespace quillo::matrix::crypto
