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
// per room and sender, each from a device of that sender the receiver already knows, as their
// senders would have shared them.
class BenchCrypto
{
public:
    BenchCrypto(const QString &folder, const QString &userId);
    ~BenchCrypto();
    // Encrypts a canned room's message with its sender's session for that room.
    EventEncryptor encryptor();
    // Saves the inbound sessions and starts the engine for a client.
    bool attach(matrix::Client &client);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quillo::bench
