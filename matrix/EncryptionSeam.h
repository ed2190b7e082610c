#pragma once

#include "matrix/Async.h"
#include "matrix/events/SenderTrust.h"
#include "matrix/http/MatrixError.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <optional>

namespace quillo::matrix {

// What one sync response carries for the encryption engine.
struct SyncCryptoInput
{
    QString nextBatch;
    QJsonArray toDeviceEvents;               // raw events of "to_device.events"
    QStringList deviceListsChanged;          // "device_lists.changed"
    QStringList deviceListsLeft;             // "device_lists.left"
    QHash<QString, int> oneTimeKeyCounts;    // "device_one_time_keys_count"
    std::optional<QStringList> unusedFallbackKeyTypes; // absent when the server did not say
};

struct DecryptionResult
{
    bool ok = false;
    QString type;          // the clear event's type
    QJsonObject content;   // the clear event's content
    QString senderKey;     // curve25519 key of the sending device
    QString sessionId;     // megolm session, also when decryption failed for a missing key
    SenderTrust trust = SenderTrust::Unauthenticated;
    QString failure;       // why it failed ("missing room key", "unknown message index", ...)
};

struct EncryptionResult
{
    QJsonObject content; // the "m.room.encrypted" content to send
    std::optional<MatrixError> error;
};

// The door between the client library and the encryption engine. The library calls it; the
// engine (matrix/crypto) implements it. Everything is called on the library's thread.
//
// Order per sync response: processSync() first (so that room keys arriving in this batch are
// known), then room events are decrypted through decrypt(). Decryption is synchronous because it
// only needs keys the engine already holds; a failed decryption is kept as such and re-run when
// roomKeyReceived names its session.
class EncryptionSeam : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~EncryptionSeam() override = default;

    // To-device events, device-list changes and one-time-key counts of one sync response.
    virtual void processSync(const SyncCryptoInput &input) = 0;

    // An encrypted room's settings ("m.room.encryption" content) and its members. Called when the
    // room is first seen encrypted and whenever its membership changes; invited members are given
    // apart so the engine can follow the room's history visibility.
    virtual void setRoomEncryption(const QString &roomId, const QJsonObject &settings) = 0;
    virtual void setRoomMembers(const QString &roomId, const QStringList &joined, const QStringList &invited) = 0;

    // Decrypts one "m.room.encrypted" room event (the full event JSON).
    virtual DecryptionResult decrypt(const QString &roomId, const QJsonObject &event) = 0;

    // Encrypts an outgoing room event. May take requests (key claims, key sharing to devices);
    // the send queue shows the event as "encrypting" until this answers.
    virtual void encrypt(const QString &roomId, const QString &type, const QJsonObject &content,
                         Callback<EncryptionResult> done) = 0;

signals:
    // A megolm session became available: events that failed with it are decrypted again.
    void roomKeyReceived(const QString &roomId, const QString &sessionId);
    // Users whose devices or identity changed (the own user included).
    void devicesChanged(const QStringList &userIds);
};

} // namespace quillo::matrix
