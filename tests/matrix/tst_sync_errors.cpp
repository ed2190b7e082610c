// The sync loop against scripted answers: failures that waiting will not mend stop it with the
// server's message; transient ones are retried until the server answers again.
#include "matrix/Client.h"
#include "matrix/ScriptedServer.h"
#include "support/Waits.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillo::matrix;
using quillo::test::kSlowMs;
using quillo::test::ScriptedServer;

namespace {

// Each data row scripts one failing /sync answer, and a real client is run against it to see
// whether its loop stops or carries on. The client sits on an in-memory store and talks to a
// scripted server whose answer lambda shares a failure counter with the test body, so the test
// decides when the server mends. Rows that stop the loop are then watched for silence and started
// again; the others need only reach PREPARED.
std::unique_ptr<Client> clientOf(const ScriptedServer &server)
{
    ClientConfig cfg;
    cfg.homeserver = QUrl(server.baseUrl());
    cfg.userId = "@a:hs";
    cfg.deviceId = "DEV";
    cfg.accessToken = "token";
    auto c = std::make_unique<Client>(cfg, SyncStore::openInMemory());
    c->syncLoop().setBackoff(20, 40);
    return c;
}

// Matching by prefix lets targets with any query string count; each comparison adds 1 or 0.
int syncRequests(const ScriptedServer &server)
{
    int n = 0;
    for (const auto &r : server.requests())
        n += r.target.startsWith("/_matrix/client/v3/sync");
    return n;
}

} // namespace

class TestSyncErrors : public QObject {
    Q_OBJECT
private slots:
    void answersDecideBetweenStopAndRetry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stops");
        QTest::newRow("400 refused filter")
            << 400 << QByteArray(R"({"errcode":"M_UNKNOWN","error":"Additional properties are not allowed"})")
            << true;
        // clientOf sets no refresh token, so there is nothing to trade for a new access token and
        // the 401 is final.
        QTest::newRow("401 without refresh")
            << 401 << QByteArray(R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone"})") << true;
        QTest::newRow("403") << 403 << QByteArray(R"({"errcode":"M_FORBIDDEN","error":"deactivated"})")
                             << true;
        QTest::newRow("404 filter") << 404
                                    << QByteArray(R"({"errcode":"M_NOT_FOUND","error":"No such filter"})")
                                    << true;
        QTest::newRow("408") << 408 << QByteArray("{}") << false;
        QTest::newRow("429") << 429 << QByteArray(R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":10})")
                             << false;
        QTest::newRow("500") << 500 << QByteArray(R"({"errcode":"M_UNKNOWN"})") << false;
        // With an empty body only the status is left to decide by.
        QTest::newRow("502 without body") << 502 << QByteArray() << false;
    }
    void answersDecideBetweenStopAndRetry()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, stops);
        // The first sync answers with the failure (several times: the HTTP layer retries 429s),
        // every later one succeeds.
        int failuresLeft = 6;
        // The sync test must stand before the decrement: && then leaves the counter alone for
        // other targets, so reading /versions uses up no failure. From 6, sync requests one to six
        // fail and the seventh sees 0 and succeeds.
        ScriptedServer server([&](const ScriptedServer::Request &r) {
            ScriptedServer::Answer a;
            if (r.target.startsWith("/_matrix/client/versions"))
                a.body = R"({"versions":["v1.12"]})";
            else if (r.target.startsWith("/_matrix/client/v3/sync") && failuresLeft-- > 0)
                a.status = status, a.body = body;
            else if (r.target.startsWith("/_matrix/client/v3/sync"))
                a.body = R"({"next_batch":"n1"})";
            return a;
        });
        auto c = clientOf(server);
        QStringList states;
        // Connected before startSync so that no early state is missed.
        connect(c.get(), &Client::syncStateChanged, this, [&](const QString &s) { states << s; });
        QSignalSpy failed(c.get(), &Client::syncFailed);
        c->startSync();
        if (!stops) {
            QTRY_VERIFY_WITH_TIMEOUT(states.contains("PREPARED"), kSlowMs);
            QVERIFY(!c->syncFailure());
            QCOMPARE(failed.count(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kSlowMs);
        QCOMPARE(c->syncState(), "ERROR");
        QVERIFY(!c->isRunning());
        const MatrixError e = failed.at(0).at(0).value<MatrixError>();
        QCOMPARE(e.httpStatus, status);
        // Splitting the body at its quotes makes field 3 the errcode: {"errcode":"M_FORBIDDEN",...
        // gives {, errcode, :, M_FORBIDDEN.
        QVERIFY2(e.message().contains(QString::fromUtf8(body).section('"', 3, 3)), qPrintable(e.message()));
        QCOMPARE(c->syncFailure()->httpStatus, status);
        // Nothing more is asked of the server (far longer than the back-off).
        const int asked = syncRequests(server);
        QTest::qWait(400);
        QCOMPARE(syncRequests(server), asked);

        // Started again (the cause mended), it syncs and forgets the failure.
        failuresLeft = 0;
        // Without the reset to 0, failures left over from the six would stop this second run as
        // well.
        c->startSync();
        QTRY_VERIFY_WITH_TIMEOUT(states.contains("PREPARED"), kSlowMs);
        QVERIFY(!c->syncFailure());
    }
};

QTEST_MAIN(TestSyncErrors)
#include "tst_sync_errors.moc"
