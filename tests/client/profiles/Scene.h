#pragma once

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

// Waits for a callback-style answer.
template <typename T> struct Answer {
    std::optional<T> value;
    QObject context;

    matrix::Callback<T> callback()
    {
        return matrix::Callback<T>(&context, [this](T v) { value = std::move(v); });
    }
};

} // namespace quillo::test
