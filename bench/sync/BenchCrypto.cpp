/*
 * Plays both ends of Megolm encryption for the benchmarks. The encryptor creates an outbound
 * session for a room and sender on first use and keeps its starting key; attach then turns those
 * keys into inbound sessions in a crypto store and starts an engine on it. The payload therefore
 * has to be encrypted before attach is called, or the store lacks its sessions. The object must
 * outlive both the encryptor it returns and the client's use of the engine.
 */
#include "BenchCrypto.h"

#include "matrix/Client.h"
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/GroupSession.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/engine/CryptoEngine.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillo::bench {

using namespace matrix;
using namespace matrix::crypto;

namespace {

// Stand-in device keys: the receiver only compares them, it never checks a signature with them.
StoredDevice senderDevice(const QString &userId)
{
    const QByteArray seed = userId.toUtf8();
    // Keys come from the user id, so the same user gets the same ones, and the two prefixes keep
    // both keys apart. The number in the device id stays below 100,000: a hash of 1234567 gives
    // DEV34567.
    return { userId, QStringLiteral("DEV") + QString::number(qHash(userId) % 100000),
             QString::fromLatin1(("curve:" + seed).toBase64(QByteArray::OmitTrailingEquals)),
             QString::fromLatin1(("ed:" + seed).toBase64(QByteArray::OmitTrailingEquals)), {} };
}

} // namespace

struct BenchCrypto::Impl
{
    QString folder;
    QString userId;
    // Used both to open the store and to pickle the sessions saved in it, so the two have to stay
    // the same key.
    QByteArray key = randomBytes(32);
    struct Sent
    {
        QString roomId;
        StoredDevice device;
        std::shared_ptr<OutboundGroupSession> session;
        QString sessionKey; // exported when created, before any message moved it on
    };
    QHash<QString, Sent> outbound;          // room|sender -> session
    // One device serves a sender in all rooms, while sessions are per room: 1,000 rooms with five
    // senders make 5,000 sessions but five devices.
    QHash<QString, StoredDevice> devices;   // sender -> device
    // Declared before the engine, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the engine goes first.
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<CryptoEngine> engine;
};

BenchCrypto::BenchCrypto(const QString &folder, const QString &userId) : d(std::make_unique<Impl>())
{
    d->folder = folder;
    d->userId = userId;
}

// Defined here because unique_ptr needs the complete Impl to delete it.
BenchCrypto::~BenchCrypto() = default;

EventEncryptor BenchCrypto::encryptor()
{
    return [this](const QByteArray &senderId, const QByteArray &clear) {
        const QString sender = QString::fromUtf8(senderId);
        const QString roomId = QJsonDocument::fromJson(clear).object().value(QStringLiteral("room_id")).toString();
        auto device = d->devices.constFind(sender);
        if (device == d->devices.constEnd())
            device = d->devices.insert(sender, senderDevice(sender));
        // For a new pair operator[] inserts an empty entry, and its null session marks the first
        // use.
        auto &sent = d->outbound[roomId + QLatin1Char('|') + sender];
        if (!sent.session) {
            sent = { roomId, *device, std::make_shared<OutboundGroupSession>(OutboundGroupSession::create()), {} };
            // Must come before the encrypt call below. The ratchet only moves forward, so a key
            // exported later could not open the earlier messages.
            sent.sessionKey = sent.session->sessionKey();
        }
        const QByteArray ct = sent.session->encrypt(clear);
        return QJsonDocument(QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                                         {QStringLiteral("sender_key"), device->curve25519},
                                         {QStringLiteral("session_id"), sent.session->id()},
                                         {QStringLiteral("device_id"), device->deviceId},
                                         {QStringLiteral("ciphertext"), QString::fromLatin1(ct)}})
            .toJson(QJsonDocument::Compact);
    };
}

bool BenchCrypto::attach(Client &client)
{
    auto store = CryptoStore::open(CryptoStoreLocation::of(d->folder, QStringLiteral("bench")), d->userId,
                                   QStringLiteral("BENCH"), d->key);
    if (!store.ok())
        return false;
    // Devices and sessions are written while the store is still held here; further down it is
    // moved into the engine.
    for (const StoredDevice &device : std::as_const(d->devices))
        (*store)->replaceDevices(device.userId, {device});
    for (const Impl::Sent &sent : std::as_const(d->outbound)) {
        auto inbound = InboundGroupSession::create(sent.sessionKey);
        (*store)->saveInboundGroupSession({sent.roomId, sent.session->id(), sent.device.curve25519, sent.device.ed25519,
                                           {}, true, inbound->pickle(d->key)});
    }
    // No request is ever answered: the event loop does not run while measuring.
    d->http = std::make_unique<HttpClient>(QUrl(QStringLiteral("http://127.0.0.1:9")));
    d->engine = std::make_unique<CryptoEngine>(d->http.get(), std::move(*store));
    // On failure the client is left without this engine.
    if (!d->engine->start().ok())
        return false;
    client.setEncryption(d->engine.get());
    return true;
}

} // namespace quillo::bench
