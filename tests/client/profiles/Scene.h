#pragma once

#include "support/Answer.h"
#include "matrix/Client.h"
#include "support/FakeHomeserver.h"

#include <QUrl>
#include <memory>

namespace quillo::test {

inline QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// A Matrix client for an account of the fake homeserver, without a running sync loop.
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
