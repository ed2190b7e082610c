// Uploads: bytes, name and type reach the server; a stalled upload fails, a slow moving one does not.
#include "Scene.h"
#include "client/media/MediaUpload.h"
#include "matrix/ScriptedServer.h"

#include <QJsonDocument>
#include <QTest>

using namespace quillo::client;
using namespace quillo::test;
using quillo::matrix::HttpResponse;
using quillo::matrix::Result;

namespace {

// Turns the callback of uploadMedia into a plain return value by running the event loop for up to
// 20 seconds. Without an answer there is no result to return, so the whole test run is aborted.
Result<QString> upload(
    quillo::matrix::Client *client, const QByteArray &bytes, const QString &name, const QString &mime)
{
    Answer<Result<QString>> a;
    uploadMedia(client, bytes, name, mime, a.callback());
    if (!QTest::qWaitFor([&] { return a.value.has_value(); }, 20000))
        qFatal("uploadMedia never answered");
    return *a.value;
}

} // namespace

class TestMediaUpload : public QObject {
    Q_OBJECT
private slots:
    void storesBytesNameAndType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QJsonValue>("storedName");
        QTest::addColumn<QString>("storedType");
        QTest::newRow("named") << "me & you #1.png"
                               << "image/png" << QJsonValue("me & you #1.png") << "image/png";
        // With no name given the server must hold JSON null rather than an empty string, and the
        // type falls back to plain bytes.
        QTest::newRow("no name, no type")
            << QString() << QString() << QJsonValue(QJsonValue::Null) << "application/octet-stream";
        // A line break in the type would end the header and begin another, so the whole value is
        // replaced, not cut back to "text/plain".
        QTest::newRow("type with a header in it")
            << "a.txt"
            << "text/plain\r\nX-Injected: 1" << QJsonValue("a.txt") << "application/octet-stream";
        // Parameters are legitimate and must survive, so the check for bad types may not reject
        // every ";" or space.
        QTest::newRow("type with parameters")
            << "a.txt"
            << "text/plain; charset=utf-8" << QJsonValue("a.txt") << "text/plain; charset=utf-8";
    }

    void storesBytesNameAndType()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(QJsonValue, storedName);
        QFETCH(QString, storedType);
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount alice = hs.createUser("alice");
        auto client = clientFor(hs, alice);
        // The explicit length carries the data past the zero in its middle; read as a C string it
        // would end after 6 bytes.
        const QByteArray bytes("\x89PNG\r\n\0binary", 14);

        const Result<QString> r = upload(client.get(), bytes, name, mime);
        QVERIFY2(r.ok(), qPrintable(r.error ? r.error->message() : QString()));
        QVERIFY(r.value.startsWith("mxc://localhost/"));
        const FakeReply stored = hs.control("GET", "/media/" + r.value.section('/', 3));
        QCOMPARE(stored.status, 200);
        QCOMPARE(stored.body.value("filename"), storedName);
        QCOMPARE(stored.body.value("content_type").toString(), storedType);
        QCOMPARE(stored.body.value("owner").toString(), alice.userId);
        // The control reply carries the stored data as base64, which lets zero bytes survive the
        // trip through JSON.
        QCOMPARE(QByteArray::fromBase64(stored.body.value("data_b64").toString().toLatin1()), bytes);
    }

    void failuresReachTheCaller()
    {
        // A null client still answers through the callback, with an error, so the helper does not
        // run into its time limit.
        QCOMPARE(upload(nullptr, "x", "a.txt", "text/plain").error->message(), "Not connected");

        // A server that answers without a content URI has not stored anything we can use.
        ScriptedServer server([](const ScriptedServer::Request &) {
            ScriptedServer::Answer a; // 200 with an empty object
            return a;
        });
        quillo::matrix::ClientConfig cfg;
        cfg.homeserver = QUrl(server.baseUrl());
        cfg.userId = "@a:localhost";
        quillo::matrix::Client client(cfg, quillo::matrix::SyncStore::openInMemory());
        const Result<QString> r = upload(&client, "x", {}, {});
        QVERIFY(!r.ok());
        // The HTTP exchange itself succeeds here, so the error has to come from looking at the
        // body.
        QCOMPARE(r.error->kind, quillo::matrix::MatrixError::Kind::BadResponse);
    }

    // The deadline of a stall-limited request runs from the last progress, not from the start.
    void stallLimitCountsFromLastProgress()
    {
        ScriptedServer server([](const ScriptedServer::Request &r) {
            ScriptedServer::Answer a;
            // Only this path is left without a reply; the other one gets the default answer.
            if (r.target.startsWith("/silent"))
                a.silent = true;
            return a;
        });
        quillo::matrix::HttpClient http(QUrl(server.baseUrl()));

        // Sends one request and waits for its end inside the lambda, so that `ctx` and `out`,
        // which the callback uses, are still alive when it runs.
        auto run = [&](const QString &path, const QByteArray &body, int stallMs) {
            quillo::matrix::HttpRequest req;
            req.method = "POST";
            req.path = path;
            req.body = body;
            req.contentType = "application/octet-stream";
            req.timeoutMs = stallMs;
            // With this set, timeoutMs limits the time without progress instead of the length of
            // the whole request.
            req.timeoutOnStall = true;
            std::optional<HttpResponse> out;
            QObject ctx;
            http.send(
                req, quillo::matrix::Callback<HttpResponse>(&ctx, [&out](HttpResponse resp) { out = resp; }));
            if (!QTest::qWaitFor([&] { return out.has_value(); }, 10000))
                qFatal("request never ended");
            return *out;
        };

        // The 400 ms limit is far below the 10 seconds the helper waits, so the timeout has to
        // come from the client.
        const HttpResponse stalled = run("/silent", "abc", 400);
        QVERIFY(!stalled.ok());
        QCOMPARE(stalled.error->kind, quillo::matrix::MatrixError::Kind::Timeout);
        // Loopback buffers take the body at once; the server may then read for a while.
        QVERIFY(run("/fine", QByteArray(4 * 1024 * 1024, 'x'), 2000).ok());
    }
};

QTEST_MAIN(TestMediaUpload)
#include "tst_media_upload.moc"
