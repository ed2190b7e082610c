#pragma once

#include "matrix/Client.h"
#include "matrix/crypto/engine/CryptoEngine.h"

#include "support/FakeHomeserver.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace quillo::test {

// One signed-in device of ours against the fake homeserver: the Matrix client with the
// encryption engine plugged in, its crypto store in `folder`.
class CryptoPeer
{
public:
    CryptoPeer(FakeHomeserver &hs, FakeAccount account, QString folder);
    ~CryptoPeer();

    // Opens the crypto store, starts the engine and the sync loop.
    bool start(QString *error = nullptr);
    void stop();

    const FakeAccount &account() const { return m_account; }
    matrix::Client &client() { return *m_client; }
    matrix::crypto::CryptoEngine &engine() { return *m_engine; }

    // The room event whose (decrypted) body is `body`, or nullptr.
    const matrix::RoomEvent *findMessage(const QString &roomId, const QString &body) const;
    QString send(const QString &roomId, const QString &body);
    bool isJoined(const QString &roomId) const;

private:
    FakeHomeserver &m_hs;
    FakeAccount m_account;
    QString m_folder;
    std::unique_ptr<matrix::Client> m_client;
    std::unique_ptr<matrix::crypto::CryptoEngine> m_engine;
};

} // namespace quillo::test
