/*
 * Builds a full client with encryption for one fake account and offers small helpers to send and
 * look up messages. A start creates the client first, because the engine borrows its HTTP
 * connection, then opens the crypto store, starts the engine and joins the two before syncing. The
 * lookups read the client's room state, so a test sees a message only once a sync has brought it
 * in.
 */
#include "CryptoPeer.h"

#include "matrix/crypto/CryptoStore.h"

namespace quillo::test {

using namespace quillo::matrix;

CryptoPeer::CryptoPeer(FakeHomeserver &hs, FakeAccount account, QString folder)
    : m_hs(hs), m_account(std::move(account)), m_folder(std::move(folder))
{
}

CryptoPeer::~CryptoPeer()
{
    stop();
}

bool CryptoPeer::start(QString *error)
{
    ClientConfig config;
    config.homeserver = m_hs.baseUrl();
    config.userId = m_account.userId;
    config.deviceId = m_account.deviceId;
    config.accessToken = m_account.accessToken;
    m_client = std::make_unique<Client>(config, SyncStore::openInMemory());
    const QByteArray key(32, 'k'); // a fixed test key; the program takes it from the keychain
    auto store = crypto::CryptoStore::open(crypto::CryptoStoreLocation::of(m_folder, m_account.deviceId),
                                           m_account.userId, m_account.deviceId, key);
    if (!store.ok()) {
        if (error)
            *error = store.error();
        return false;
    }
    m_engine = std::make_unique<crypto::CryptoEngine>(&m_client->http(), std::move(*store));
    auto started = m_engine->start();
    if (!started.ok()) {
        if (error)
            *error = started.error();
        return false;
    }
    // Client and engine learn of each other before the sync loop starts, so that the first
    // response already finds encryption in place.
    m_client->setEncryption(m_engine.get());
    m_engine->attachClient(m_client.get());
    m_client->startSync();
    return true;
}

void CryptoPeer::stop()
{
    if (m_client)
        m_client->stop();
    // The engine uses the client's HTTP object through a plain pointer, so the client is stopped
    // first but destroyed last.
    m_engine.reset();
    m_client.reset();
}

// Answers nullptr before start() and after stop() too, as there is no client then. The pointer
// refers to an entry of the room's timeline, so use it at once and do not keep it across a sync.
const RoomEvent *CryptoPeer::findMessage(const QString &roomId, const QString &body) const
{
    const Room *room = m_client ? m_client->room(roomId) : nullptr;
    if (!room)
        return nullptr;
    for (const RoomEvent &e : room->timeline().events()) {
        if (e.type == QLatin1String("m.room.message")
            && e.content.value(QLatin1String("body")).toString() == body)
            return &e;
    }
    return nullptr;
}

QString CryptoPeer::send(const QString &roomId, const QString &body)
{
    return m_client->send(roomId, QStringLiteral("m.room.message"),
                          QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                      {QStringLiteral("body"), body}});
}

bool CryptoPeer::isJoined(const QString &roomId) const
{
    const Room *room = m_client ? m_client->room(roomId) : nullptr;
    return room && room->membership() == QLatin1String("join");
}

} // namespace quillo::test
