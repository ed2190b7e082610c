/*
 * Runs a crypto engine directly over an HTTP client for one fake account, with no sync loop
 * between them. A start builds the client, opens the store, hands both to the engine, then waits
 * for the key upload and a device refresh. After that, state changes when the test calls deliver()
 * or refreshDevices(). The accessors dereference the engine and client, so they need a start()
 * that got that far and no stop() since.
 */
#include "BareEngine.h"

#include "matrix/crypto/engine/DeviceTracker.h"
#include "support/Waits.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace quillo::test {

using namespace quillo::matrix;

BareEngine::BareEngine(FakeHomeserver &hs, FakeAccount account, QString folder)
    : m_hs(hs)
    , m_account(std::move(account))
    , m_folder(std::move(folder))
{
}

BareEngine::~BareEngine()
{
    stop();
}

bool BareEngine::start()
{
    m_http = std::make_unique<HttpClient>(m_hs.baseUrl());
    m_http->setAccessToken(m_account.accessToken);
    const QByteArray key(32, 'k');
    auto store = crypto::CryptoStore::open(crypto::CryptoStoreLocation::of(m_folder, m_account.deviceId),
        m_account.userId, m_account.deviceId, key);
    if (!store.ok())
        return false;
    m_engine = std::make_unique<crypto::CryptoEngine>(m_http.get(), std::move(*store));
    // The spy has to exist before start(), or an upload signal sent during start() would be missed
    // and the wait would time out.
    QSignalSpy uploaded(m_engine.get(), &crypto::CryptoEngine::keysUploaded);
    if (!m_engine->start().ok())
        return false;
    if (!uploaded.wait(kSlowMs))
        return false;
    return refreshDevices();
}

void BareEngine::stop()
{
    if (m_http)
        m_http->cancelAll();
    // The engine holds a plain pointer to the HTTP client, so it goes first.
    m_engine.reset();
    m_http.reset();
}

crypto::OlmParty BareEngine::party() const
{
    const auto keys = m_engine->identityKeys();
    return { m_account.userId, m_account.deviceId, keys.curve25519, keys.ed25519 };
}

void BareEngine::deliver(
    const QList<QJsonObject> &toDevice, const QStringList &changed, const QStringList &left)
{
    SyncCryptoInput input;
    input.deviceListsChanged = changed;
    input.deviceListsLeft = left;
    for (const QJsonObject &e : toDevice)
        input.toDeviceEvents.append(e);
    input.oneTimeKeyCounts.insert("signed_curve25519", 50);
    m_engine->processSync(input);
}

bool BareEngine::refreshDevices()
{
    bool done = false;
    bool ok = false;
    QObject context;
    m_engine->devices()->refresh(Callback<bool>(&context, [&](bool r) {
        done = true;
        ok = r;
    }));
    // Waiting on done rather than ok lets a failed refresh end the wait at once instead of using
    // up the timeout.
    return QTest::qWaitFor([&] { return done; }, kSlowMs) && ok;
}

} // namespace quillo::test
