#pragma once

#include "SyncPayload.h"

#include <QString>

#include <memory>

namespace quillo::matrix {
class Client;
class HttpClient;
namespace crypto {
class CryptoEngine;
}
} // namespace quillo::matrix

namespace quillo::bench {

// A receiving device that holds the room keys of the canned encrypted rooms: one Megolm session
// per room, as their senders would have shared them.
class BenchCrypto
{
public:
    BenchCrypto(const QString &folder, const QString &userId);
    ~BenchCrypto();
    // Encrypts a canned room's message with that room's session.
    EventEncryptor encryptor();
    // Saves the inbound sessions and starts the engine for a client.
    bool attach(matrix::Client &client);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quillo::bench
