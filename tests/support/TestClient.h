#pragma once

#include "matrix/Client.h"
#include "support/FakeHomeserver.h"

#include <memory>

namespace quillo::test {

// A Matrix client for an account of the fake homeserver, with an in-memory cache and no sync loop.
inline std::unique_ptr<matrix::Client> clientFor(const FakeHomeserver &hs, const FakeAccount &who)
{
    matrix::ClientConfig cfg;
    cfg.homeserver = hs.baseUrl();
    cfg.userId = who.userId;
    cfg.deviceId = who.deviceId;
    cfg.accessToken = who.accessToken;
    return std::make_unique<matrix::Client>(cfg, matrix::SyncStore::openInMemory());
}

} // namespace quillo::test
