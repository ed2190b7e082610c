#pragma once

#include "matrix/EncryptionSeam.h"
#include "matrix/Result.h"
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/GroupSession.h"
#include "matrix/crypto/OlmEnvelope.h"
#include "matrix/crypto/ReplayGuard.h"
#include "matrix/crypto/Rotation.h"
#include "matrix/crypto/engine/OlmChannel.h"

#include <QHash>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>

namespace quillo::matrix::crypto {

class DeviceTracker;

// Megolm for encrypted rooms: one outbound session per room, rotated by the room's policy and
// whenever a device that holds the key stops being a recipient; the key is shared over Olm to
// every device of the members before the first message that uses it, except to members whose
// changed identity awaits approval (they are told it is withheld). Inbound sessions are bound
// to their room, their sender key and a device of the event's sender, and each message index
// decrypts one event only. Keys we lack are asked of our own verified devices; forwarded keys
// are taken only in answer to such a request.
class MegolmRooms : public QObject {
    Q_OBJECT
public:
    MegolmRooms(CryptoStore *store, DeviceTracker *devices, OlmChannel *olm, OlmParty self,
        QObject *parent = nullptr);
    ~MegolmRooms() override;

    void setRoomEncryption(const QString &roomId, const QJsonObject &settings);
    void setRoomMembers(const QString &roomId, const QStringList &joined, const QStringList &invited);

    void encrypt(const QString &roomId, const QString &type, const QJsonObject &content,
        Callback<EncryptionResult> done);
    // Shares the room's current key with every recipient ahead of the first message, so that
    // the message needs no key share of its own. Queued with the room's messages.
    void prepare(const QString &roomId, Callback<VoidResult> done);
    DecryptionResult decrypt(const QString &roomId, const QJsonObject &event);

    // To-device input.
    void onRoomKey(const OlmChannel::Incoming &incoming);
    void onForwardedRoomKey(const OlmChannel::Incoming &incoming);
    // `afterLookup`: the sender's devices were asked for once already.
    void onWithheld(const QJsonObject &event, bool afterLookup = false);

    void setClock(std::function<qint64()> clock) { m_now = std::move(clock); }
    // A session restored from the key backup: kept unless a copy here reaches as far back;
    // it does not wait to be backed up again.
    bool importBackedUp(const StoredInboundGroupSession &meta, InboundGroupSession session);

signals:
    void roomKeyReceived(const QString &roomId, const QString &sessionId);

private:
    struct Outbound;
    struct Inbound;
    struct Job {
        QString type; // empty: share the key only (prepare)
        QJsonObject content;
        Callback<EncryptionResult> done;
    };
    struct Room {
        QJsonObject settings;
        QStringList joined;
        QStringList invited;
        std::deque<Job> queue;
        bool busy = false;
    };

    void enqueue(const QString &roomId, Job job);
    void runNext(const QString &roomId);
    void onDevicesFresh(const QString &roomId);
    void encryptNext(const QString &roomId);
    void finishJob(const QString &roomId, const EncryptionResult &result);
    // Devices that get the room key; those of members awaiting approval go to `withheld`.
    QList<StoredDevice> recipients(const Room &room, QList<StoredDevice> *withheld);
    void tellWithheld(const QString &roomId, Outbound *out, const QList<StoredDevice> &devices);
    std::optional<QString> checkSender(
        const QString &roomId, const QString &sender, const Inbound &in, SenderTrust *trust);
    bool awaitSenderLookup(
        const QString &roomId, const QString &sender, const QString &senderKey, const QString &sessionId);
    void requestKey(const QString &roomId, const QString &senderKey, const QString &sessionId);
    void settleKeyRequest(const QString &roomId, const QString &senderKey, const QString &sessionId);
    QList<StoredDevice> ownVerifiedDevices();
    std::optional<StoredWithheld> withheldNotice(
        const QString &roomId, const QString &sender, const QString &senderKey, const QString &sessionId);
    Outbound *outboundFor(const QString &roomId, const QList<StoredDevice> &recipients);
    Inbound *inbound(const QString &senderKey, const QString &sessionId);
    bool storeInbound(const StoredInboundGroupSession &meta, InboundGroupSession session, bool fromBackup = false);
    bool replayAllowed(const QString &sessionId, quint32 index, const QString &eventId, qint64 ts);
    void flushReplayRecords();
    void flushRoomSettings();

    CryptoStore *m_store;
    DeviceTracker *m_devices;
    OlmChannel *m_olm;
    OlmParty m_self;
    std::function<qint64()> m_now;
    QHash<QString, Room> m_rooms;
    QHash<QString, std::shared_ptr<Outbound>> m_outbound;
    QHash<QString, std::shared_ptr<Inbound>> m_inbound; // by sender key + session id
    ReplayGuard m_replay;
    // sender|curve key of sessions whose device the sender did not list: false while their
    // devices are asked for again, true once asked.
    QHash<QString, bool> m_senderLookups;
    struct ReplayRecord {
        QString sessionId;
        quint32 index;
        QString eventId;
        qint64 ts;
    };
    // Written together once the current batch of events is done.
    QList<ReplayRecord> m_unsavedReplay;
    QHash<QString, QJsonObject> m_unsavedSettings; // room id -> settings not yet written
};

} // namespace quillo::matrix::crypto
