#pragma once

// Scene helpers shared by the media tests: an unstarted client for an account of the fake
// homeserver, raw uploads through it, small real pictures and the server's request log.
#include "support/Pictures.h"
#include "support/TestClient.h"
#include "matrix/Client.h"
#include "matrix/store/SyncStore.h"
#include "support/FakeHomeserver.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QTest>

namespace quillo::test {

// Uploads raw bytes through the client's own HttpClient; answers the content URI or "".
inline QString upload(matrix::Client &client, const QByteArray &bytes, const QByteArray &type)
{
    matrix::HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/_matrix/media/v3/upload");
    r.body = bytes;
    r.contentType = type;
    QString uri;
    bool done = false;
    QObject context;
    client.http().send(r, matrix::Callback<matrix::HttpResponse>(&context, [&](matrix::HttpResponse a) {
        uri = a.json.value(QStringLiteral("content_uri")).toString();
        done = true;
    }));
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        return {};
    return uri;
}

// A stored file of `size` bytes made by the fake homeserver itself (no upload limit).
inline QString generatedMedia(FakeHomeserver &hs, qint64 size, const QString &type)
{
    return hs
        .control("POST", QStringLiteral("/media"),
            QJsonObject { { QStringLiteral("size"), size }, { QStringLiteral("content_type"), type } })
        .body.value(QStringLiteral("content_uri"))
        .toString();
}

// How many client requests reached a path containing `fragment`.
inline int requestsTo(FakeHomeserver &hs, const QString &fragment)
{
    int n = 0;
    const QJsonArray log
        = hs.control("GET", QStringLiteral("/requests")).body.value(QStringLiteral("requests")).toArray();
    for (const auto &entry : log)
        if (entry.toObject().value(QStringLiteral("path")).toString().contains(fragment))
            ++n;
    return n;
}

} // namespace quillo::test
