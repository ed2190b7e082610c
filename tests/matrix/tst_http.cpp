/*
 * Checks an HTTP client against a scripted server that answers from a lambda and records what it
 * was sent. Most cases go through one helper, which sends a request, spins the event loop until
 * the callback runs and fails hard if it runs twice. The tests then compare both ends: the parsed
 * response or error on the client side, and the recorded method, target, headers and body on the
 * server side. The cancel and token cases start several requests at once instead, because they are
 * about how requests in flight affect each other.
 */
#include "matrix/ScriptedServer.h"
#include "matrix/http/HttpClient.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace quillo::matrix;
using quillo::test::ScriptedServer;

namespace {

// Fields left alone here keep their defaults, so a case that needs a delay or a cut connection
// sets that on the returned value.
ScriptedServer::Answer answer(int status, const QByteArray &body)
{
    ScriptedServer::Answer a;
    a.status = status;
    a.body = body;
    return a;
}

// Sends one request and waits for its single answer.
HttpResponse call(HttpClient &http, HttpRequest req, QObject *context)
{
    // The callback writes to these locals by reference, so the function has to stay on the stack
    // until the answer is in. The optional separates "no answer yet" from an answer that carries
    // an error.
    std::optional<HttpResponse> got;
    int calls = 0;
    http.send(std::move(req), Callback<HttpResponse>(context, [&](HttpResponse r) {
                  got = std::move(r);
                  ++calls;
              }));
    // qFatal is used because QVERIFY and QFAIL leave with a bare return, which a function that
    // returns a value cannot do.
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 15000))
        qFatal("no answer");
    // Keeps the event loop running a little after the first answer, so that a second, wrong
    // delivery has time to raise the count before it is checked.
    QTest::qWait(20);
    if (calls != 1)
        qFatal("callback ran %d times", calls);
    return *got;
}

} // namespace

class TestHttp : public QObject
{
    Q_OBJECT
private slots:
    void sendsTokenAndParsesJson()
    {
        ScriptedServer server([](const ScriptedServer::Request &) {
            return answer(200, R"({"user_id":"@a:x"})");
        });
        HttpClient http(QUrl(server.baseUrl()));
        http.setAccessToken("secret-token");
        // The path is given as separate segments so that each can be percent-encoded on its own.
        // In the room id, '!' becomes %21, '/' %2F, '?' %3F, '#' %23 and ':' %3A, while the
        // slashes between segments stay as they are.
        HttpRequest req = HttpRequest::json("PUT", path({"_matrix", "client", "v3", "rooms", "!r/x?y#z:h", "send"}), {{"a", 1}});
        const HttpResponse r = call(http, req, this);
        QVERIFY(r.ok());
        QCOMPARE(r.json.value("user_id").toString(), "@a:x");
        const auto &sent = server.requests().at(0);
        QCOMPARE(sent.method, "PUT");
        // The room id cannot add path segments, a query or a fragment.
        QCOMPARE(sent.target, "/_matrix/client/v3/rooms/%21r%2Fx%3Fy%23z%3Ah/send");
        QCOMPARE(sent.headers.value("authorization"), "Bearer secret-token");
        QCOMPARE(QJsonDocument::fromJson(sent.body).object().value("a").toInt(), 1);

        // The client still holds the token here, so a missing header can come from nothing but the
        // flag on this request.
        HttpRequest anon = HttpRequest::get("/_matrix/client/versions");
        anon.authenticated = false;
        QVERIFY(call(http, anon, this).ok());
        QVERIFY(!server.requests().at(1).headers.contains("authorization"));
    }

    void failures_data()
    {
        QTest::addColumn<ScriptedServer::Answer>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("messagePart");

        QTest::newRow("forbidden") << answer(403, R"({"errcode":"M_FORBIDDEN","error":"Not invited"})")
                                   << int(MatrixError::Kind::Http) << 403 << "M_FORBIDDEN: Not invited (HTTP 403)";
        QTest::newRow("5xx html") << answer(502, "<html>bad gateway</html>")
                                  << int(MatrixError::Kind::Http) << 502 << "HTTP 502";
        // Both fields have the wrong type, so neither may end up in the message. The error stays
        // an Http one and falls back to the bare status.
        QTest::newRow("error wrong types") << answer(400, R"({"errcode":5,"error":["x"]})")
                                           << int(MatrixError::Kind::Http) << 400 << "HTTP 400";
        QTest::newRow("malformed json") << answer(200, R"({"next_batch": )")
                                        << int(MatrixError::Kind::BadResponse) << 200 << "Bad response";
        QTest::newRow("json not object") << answer(200, "[1,2]")
                                         << int(MatrixError::Kind::BadResponse) << 200 << "not a JSON object";
        // The server cuts the connection after 100 bytes of a 4000-byte body. The status line
        // already said 200, yet the result must be a network error and not a short success.
        ScriptedServer::Answer dropped = answer(200, QByteArray(4000, 'x'));
        dropped.dropAfterBytes = 100;
        QTest::newRow("dropped mid-body") << dropped << int(MatrixError::Kind::Network) << 200 << "Network error";
        ScriptedServer::Answer silent;
        silent.silent = true;
        QTest::newRow("silence") << silent << int(MatrixError::Kind::Timeout) << 0 << "timed out";
        // 200000 bytes against the limit of 100000 set in failures(). Blanks are not valid JSON
        // either, so the expected "larger than" text is what proves that the size limit stopped
        // it.
        QTest::newRow("oversized") << answer(200, QByteArray(200000, ' '))
                                   << int(MatrixError::Kind::BadResponse) << 200 << "larger than";
    }
    void failures()
    {
        QFETCH(ScriptedServer::Answer, reply);
        QFETCH(int, kind);
        QFETCH(QString, messagePart);
        ScriptedServer server([reply](const ScriptedServer::Request &) { return reply; });
        HttpClient http(QUrl(server.baseUrl()));
        HttpRequest req = HttpRequest::get("/x");
        // Keeps the silent row short, and far below the 15 seconds that call() is ready to wait.
        req.timeoutMs = 300;
        req.maxResponseBytes = 100000;
        const HttpResponse r = call(http, req, this);
        QVERIFY(!r.ok());
        QCOMPARE(int(r.error->kind), kind);
        // The status is compared for Http errors alone. The 200 and 0 listed in the rows of other
        // kinds are not checked.
        if (kind == int(MatrixError::Kind::Http))
            QTEST(r.error->httpStatus, "status");
        QVERIFY2(r.error->message().contains(messagePart), qPrintable(r.error->message()));
    }

    void retriesAfter429()
    {
        // Counts requests across the handler's runs: the first and second see 0 and 1 and are
        // refused, the third sees 2 and succeeds, which makes three requests in all.
        int n = 0;
        ScriptedServer server([&n](const ScriptedServer::Request &) {
            if (n++ < 2)
                return answer(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":150})");
            return answer(200, R"({"ok":true})");
        });
        HttpClient http(QUrl(server.baseUrl()));
        QElapsedTimer t;
        t.start();
        const HttpResponse r = call(http, HttpRequest::get("/x"), this);
        QVERIFY(r.ok());
        QCOMPARE(server.requests().size(), 3);
        QVERIFY(t.elapsed() >= 290); // waited as told, twice

        // A server that keeps refusing ends in the 429 error once the tries are used up.
        server.setHandler([](const ScriptedServer::Request &) {
            return answer(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":10})");
        });
        HttpRequest req = HttpRequest::get("/y");
        req.max429Retries = 2;
        const HttpResponse limited = call(http, req, this);
        QCOMPARE(limited.error->httpStatus, 429);
        QCOMPARE(limited.error->errcode, "M_LIMIT_EXCEEDED");
        // Two retries on top of the first try make three requests. The server's record carries on
        // over the change of handler, hence 3 + 3.
        QCOMPARE(server.requests().size(), 3 + 3);
    }

    void cancelAllEndsEverything()
    {
        ScriptedServer::Answer silent;
        silent.silent = true;
        ScriptedServer server([silent](const ScriptedServer::Request &) { return silent; });
        HttpClient http(QUrl(server.baseUrl()));
        int cancelled = 0;
        for (int i = 0; i < 3; ++i)
            http.get("/x", {}, Callback<HttpResponse>(this, [&](HttpResponse r) { cancelled += r.error && r.error->isCancelled(); }));
        // An answer for an owner that is gone is never delivered.
        bool deadCalled = false;
        // The request outlives its owner: it still reaches the server and is the fourth one
        // counted below, but its callback has nobody left to run for.
        auto *owner = new QObject;
        http.get("/y", {}, Callback<HttpResponse>(owner, [&](HttpResponse) { deadCalled = true; }));
        delete owner;
        // Waits until all four have arrived, so that the cancel hits requests that are really
        // waiting for an answer.
        QTRY_COMPARE(server.requests().size(), 4);
        http.cancelAll();
        // Compared without running the event loop in between, so cancelAll() has to deliver the
        // cancelled answers before it returns.
        QCOMPARE(cancelled, 3);
        QCOMPARE(http.inFlight(), 0);
        QTest::qWait(50);
        QVERIFY(!deadCalled);
    }

    void refreshesExpiredTokenOnce()
    {
        // "/slow" is refused only after the refresh for the others is done: the token it was
        // sent with is stale by then, and it needs no second refresh.
        ScriptedServer server([](const ScriptedServer::Request &r) {
            if (r.headers.value("authorization") == "Bearer new")
                return answer(200, R"({"ok":true})");
            ScriptedServer::Answer a = answer(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"expired","soft_logout":true})");
            if (r.target.startsWith("/slow"))
                a.delayMs = 500;
            return a;
        });
        HttpClient http(QUrl(server.baseUrl()));
        http.setAccessToken("old");
        int refreshes = 0;
        http.setTokenRefresher([&refreshes](Callback<QString> done) {
            ++refreshes;
            // The new token comes 50 ms later, which leaves time for the other "/x" to be refused
            // while the refresh is still running. It must join that refresh, not start another.
            // The callback is captured by value because it runs after the refresher has returned.
            QTimer::singleShot(50, [done] { done(QStringLiteral("new")); });
        });
        QSignalSpy ended(&http, &HttpClient::sessionEnded);
        int okCount = 0;
        for (const char *path : {"/slow", "/x", "/x"})
            http.get(QString::fromLatin1(path), {}, Callback<HttpResponse>(this, [&](HttpResponse r) { okCount += r.ok(); }));
        QTRY_COMPARE(okCount, 3);
        QCOMPARE(refreshes, 1);
        QCOMPARE(http.accessToken(), "new");
        QCOMPARE(ended.count(), 0);

        // A refresh that fails ends the session and fails the request with the token error.
        http.setAccessToken("old");
        // An empty token is how the refresher reports failure, and here it does so before it even
        // returns.
        http.setTokenRefresher([](Callback<QString> done) { done(QString()); });
        const HttpResponse r = call(http, HttpRequest::get("/z"), this);
        QVERIFY(r.error->isUnknownToken());
        QCOMPARE(ended.count(), 1);
    }
};

Q_DECLARE_METATYPE(ScriptedServer::Answer)

QTEST_MAIN(TestHttp)
#include "tst_http.moc"
