#pragma once

#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/http/HttpClient.h"
#include "support/FakeHomeserver.h"

#include <memory>

namespace quillo::test {

// Our encryption engine on its own, without a client or a sync loop: the test hands it sync
// input directly, so what it sees and when is in the test's hands.
class BareEngine {
public:
    BareEngine(FakeHomeserver &hs, FakeAccount account, QString folder);
    ~BareEngine();

    // Opens the store, starts the engine and waits until its keys are on the server and its
    // own device list is known.
    bool start();
    void stop();

    const FakeAccount &account() const { return m_account; }
    matrix::crypto::CryptoEngine &engine() { return *m_engine; }
    matrix::HttpClient &http() { return *m_http; }
    matrix::crypto::OlmParty party() const;
    // Feeds to-device events and device-list changes as one sync response would (with a full
    // stock of one-time keys on the server).
    void deliver(
        const QList<QJsonObject> &toDevice, const QStringList &changed = {}, const QStringList &left = {});
    // Waits until every tracked user's devices are known.
    bool refreshDevices();

private:
    FakeHomeserver &m_hs;
    FakeAccount m_account;
    QString m_folder;
    std::unique_ptr<matrix::HttpClient> m_http;
    std::unique_ptr<matrix::crypto::CryptoEngine> m_engine;
};

} // namespace quillo::test
