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
const QString kSenderKey = QStringLiteral("c2VuZGVyIGN1cnZlIGtleSBmb3IgdGhlIGJlbmNobWFyaw");
}

struct BenchCrypto::Impl
{
    QString folder;
    QString userId;
    QByteArray key = randomBytes(32);
    QHash<QString, std::shared_ptr<OutboundGroupSession>> outbound; // room -> session
    QHash<QString, QString> sessionKeys;                             // room -> exported key
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<CryptoEngine> engine;
};

BenchCrypto::BenchCrypto(const QString &folder, const QString &userId) : d(std::make_unique<Impl>())
{
    d->folder = folder;
    d->userId = userId;
}

BenchCrypto::~BenchCrypto() = default;

EventEncryptor BenchCrypto::encryptor()
{
    return [this](const QByteArray &clear) {
        const QString roomId = QJsonDocument::fromJson(clear).object().value(QStringLiteral("room_id")).toString();
        auto &session = d->outbound[roomId];
        if (!session) {
            session = std::make_shared<OutboundGroupSession>(OutboundGroupSession::create());
            d->sessionKeys.insert(roomId, session->sessionKey());
        }
        const QByteArray ct = session->encrypt(clear);
        return QJsonDocument(QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                                         {QStringLiteral("sender_key"), kSenderKey},
                                         {QStringLiteral("session_id"), session->id()},
                                         {QStringLiteral("device_id"), QStringLiteral("SENDER")},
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
    for (auto it = d->outbound.cbegin(); it != d->outbound.cend(); ++it) {
        auto inbound = InboundGroupSession::create(d->sessionKeys.value(it.key()));
        (*store)->saveInboundGroupSession({it.key(), (*it)->id(), kSenderKey, QString(), {}, true, inbound->pickle(d->key)});
    }
    // No request is ever answered: the event loop does not run while measuring.
    d->http = std::make_unique<HttpClient>(QUrl(QStringLiteral("http://127.0.0.1:9")));
    d->engine = std::make_unique<CryptoEngine>(d->http.get(), std::move(*store));
    if (!d->engine->start().ok())
        return false;
    client.setEncryption(d->engine.get());
    return true;
}

} // namespace quillo::bench
