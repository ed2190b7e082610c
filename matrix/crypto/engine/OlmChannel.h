#pragma once

#include "matrix/Async.h"
#include "matrix/crypto/Account.h"
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/OlmEnvelope.h"

#include <QHash>
#include <QObject>
#include <functional>

namespace quillo::matrix {
class HttpClient;
struct HttpResponse;
} // namespace quillo::matrix

namespace quillo::matrix::crypto {

class DeviceTracker;

// Encrypted to-device messaging with Olm: establishes sessions (claiming one-time keys),
// picks the session to use, decrypts incoming messages and checks that their payload really
// comes from the sending device and was meant for us.
class OlmChannel : public QObject {
    Q_OBJECT
public:
    OlmChannel(HttpClient *http, CryptoStore *store, Account *account, OlmParty self, DeviceTracker *devices,
        QObject *parent = nullptr);

    struct Incoming {
        OlmPayload payload;
        QString sender;
        QString senderKey; // curve25519 of the sending device
    };
    // A to-device m.room.encrypted event.
    Result<Incoming> decrypt(const QJsonObject &event);

    // Sends the same event to each device over Olm; answers the devices that were reached.
    void send(const QList<StoredDevice> &devices, const QString &type, const QJsonObject &content,
        Callback<QList<StoredDevice>> done);

    // Sends the same event in clear to each device (key requests, withheld notices): nothing
    // secret may go this way.
    void sendUnencrypted(const QList<StoredDevice> &devices, const QString &type, const QJsonObject &content);

    // The clock, replaceable in tests.
    void setClock(std::function<qint64()> clock) { m_now = std::move(clock); }

private:
    struct Batch;
    void claimKeys(std::shared_ptr<Batch> batch);
    void onClaimed(std::shared_ptr<Batch> batch, const QJsonObject &answer);
    void deliver(std::shared_ptr<Batch> batch);
    Result<Incoming> decryptWithSessions(const QString &sender, const OlmCiphertext &ct);
    bool keepNewSession(Session &session, const QString &senderKey);
    void unwedge(const QString &sender, const QString &senderKey);
    QString nextTxnId();

    HttpClient *m_http;
    CryptoStore *m_store;
    Account *m_account;
    OlmParty m_self;
    DeviceTracker *m_devices;
    std::function<qint64()> m_now;
    QHash<QString, qint64> m_lastUnwedge; // by curve25519 key
    quint64 m_txn = 0;
};

} // namespace quillo::matrix::crypto
