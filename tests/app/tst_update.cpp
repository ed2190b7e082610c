/*
 * Checks the update banner from version comparison up to a complete download of the release file.
 * Two tables test the pure functions, which compare versions and decide whether a release file
 * offers an update. The remaining tests run UpdateCheck against a small local HTTP server or a
 * file on disk, wait for its finished signal and then look at visible(). That signal comes after
 * failures too, so the wait must precede the check that nothing is shown.
 */
#include "FakeHost.h"
#include "app/update/UpdateCheck.h"
#include "app/update/Version.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo;

namespace {
// Answers every request with one fixed HTTP response and remembers the request heads.
class OneShotServer : public QTcpServer {
public:
    explicit OneShotServer(QByteArray response)
        : m_response(std::move(response))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    requests << socket->readAll();
                    socket->write(m_response);
                    // Qt closes the socket only after the pending bytes are written, so the
                    // response is not cut off. With an empty response the client just sees the
                    // connection close.
                    socket->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one and url() reads it back. Test runs side
        // by side do not collide.
        listen(QHostAddress::LocalHost);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/release.json").arg(serverPort())); }
    QList<QByteArray> requests;

private:
    QByteArray m_response;
};

// The length is computed from the body, so the client can tell when the answer is complete.
QByteArray httpResponse(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
} // namespace

class TestUpdate : public QObject {
    Q_OBJECT

private slots:
    // Parts are compared as numbers, not as text: 0.10.0 is newer than 0.9.0 because 10 is above
    // 9. Missing parts count as zero, and 0.9.2-beta is read as 0.9.2.
    void versionComparison_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("newer");
        QTest::newRow("minor above nine") << "0.10.0" << true;
        QTest::newRow("same") << "0.9.0" << false;
        QTest::newRow("older") << "0.8.9" << false;
        QTest::newRow("patch") << "0.9.1" << true;
        QTest::newRow("missing parts are zero") << "0.9" << false;
        QTest::newRow("extra zero part") << "0.9.0.0" << false;
        QTest::newRow("extra part") << "0.9.0.1" << true;
        QTest::newRow("leading number of a part") << "0.9.2-beta" << true;
        QTest::newRow("no number is zero") << "x.y.z" << false;
        QTest::newRow("major") << "1" << true;
        QTest::newRow("empty") << "" << false;
        // The part has more digits than a 64-bit integer can hold; it must still count as large
        // and not fall back to zero.
        QTest::newRow("huge part") << "0.99999999999999999999999999.0" << true;
    }
    void versionComparison()
    {
        QFETCH(QString, candidate);
        QTEST(app::isNewerVersion(candidate, "0.9.0"), "newer");
    }

    // An offer needs a JSON object with a version string newer than 0.9.0 and an https address.
    // Most refused rows break just one of these, so the cause of a failure is clear.
    void releaseFileContents_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("offers");
        QTest::newRow("newer") << QByteArray("{\"version\":\"0.10.0\",\"url\":\"https://quillo.chat/dl\"}")
                               << true;
        QTest::newRow("https any case")
            << QByteArray("{\"version\":\"1.0\",\"url\":\"HTTPS://quillo.chat/dl\"}") << true;
        QTest::newRow("same version")
            << QByteArray("{\"version\":\"0.9.0\",\"url\":\"https://quillo.chat/dl\"}") << false;
        QTest::newRow("plain http") << QByteArray(
            "{\"version\":\"0.10.0\",\"url\":\"http://quillo.chat/dl\"}")
                                    << false;
        QTest::newRow("javascript") << QByteArray("{\"version\":\"2.0\",\"url\":\"javascript:alert(1)\"}")
                                    << false;
        QTest::newRow("no version") << QByteArray("{\"url\":\"https://quillo.chat/dl\"}") << false;
        // As a version 1.2 would be newer, but it is a JSON number and not a string.
        QTest::newRow("number version")
            << QByteArray("{\"version\":1.2,\"url\":\"https://quillo.chat/dl\"}") << false;
        QTest::newRow("array") << QByteArray("[{\"version\":\"1.0\"}]") << false;
        QTest::newRow("malformed") << QByteArray("{\"version\":\"1.0\",") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void releaseFileContents()
    {
        QFETCH(QByteArray, json);
        QString version, url;
        QTEST(app::UpdateCheck::offersUpdate(json, "0.9.0", &version, &url), "offers");
    }

    void bannerFromServer()
    {
        OneShotServer server(
            httpResponse("200 OK", "{\"version\":\"0.10.0\",\"url\":\"https://quillo.chat/get\"}"));
        test::FakeHost host;
        app::UpdateCheck check(server.url(), "0.9.0", host);
        // The spy has to exist before start(), or an early signal would be missed.
        QSignalSpy finished(&check, &app::UpdateCheck::finished);
        check.start();
        check.start(); // once per start only
        // wait() runs the event loop, which also lets the server in this same thread answer. It
        // returns as soon as the signal arrives, or fails after five seconds.
        QVERIFY(finished.wait(5000));
        QVERIFY(check.visible());
        QCOMPARE(check.text(), QStringLiteral("A new version of Quillo Chat (0.10.0) is available."));
        QCOMPARE(server.requests.size(), 1);
        // Header names ignore case, so the request is lowered before the search.
        QVERIFY(server.requests.first().toLower().contains("cache-control: no-cache"));

        // The address from the release file goes to the host, and the fake records it instead of
        // opening a browser.
        check.download();
        QCOMPARE(host.opened, QStringList { "https://quillo.chat/get" });
        check.dismiss();
        QVERIFY(!check.visible());
    }

    void failuresShowNothing_data()
    {
        QTest::addColumn<QByteArray>("response");
        // The body alone would be a valid offer, so the 404 status must be what prevents the
        // banner.
        QTest::newRow("not found") << httpResponse(
            "404 Not Found", "{\"version\":\"9.0\",\"url\":\"https://x\"}");
        QTest::newRow("malformed") << httpResponse("200 OK", "<html>");
        // The JSON is valid and offers a newer version; only the 204800 bytes of padding make it
        // unacceptable.
        QTest::newRow("too big") << httpResponse("200 OK",
            "{\"version\":\"9.0\",\"url\":\"https://x\",\"pad\":\"" + QByteArray(200 * 1024, 'a') + "\"}");
        QTest::newRow("closed without answer") << QByteArray();
    }
    void failuresShowNothing()
    {
        QFETCH(QByteArray, response);
        OneShotServer server(response);
        test::FakeHost host;
        app::UpdateCheck check(server.url(), "0.9.0", host);
        QSignalSpy finished(&check, &app::UpdateCheck::finished);
        check.start();
        QVERIFY(finished.wait(5000));
        QVERIFY(!check.visible());
    }

    void localFileAndMissingFile()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("release.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"version\":\"0.9.5\",\"url\":\"https://quillo.chat/get\"}");
        // Closing writes out the buffered text before the check reads the file.
        file.close();
        test::FakeHost host;
        app::UpdateCheck fromFile(QUrl::fromLocalFile(file.fileName()), "0.9.0", host);
        QSignalSpy finished(&fromFile, &app::UpdateCheck::finished);
        fromFile.start();
        // A local file may finish inside start(), and wait() only sees signals that come after it
        // is called, so the count is looked at first.
        QVERIFY(finished.count() == 1 || finished.wait(5000));
        QVERIFY(fromFile.visible());

        // A missing file must still end in finished, with no banner.
        app::UpdateCheck missing(QUrl::fromLocalFile(dir.filePath("absent.json")), "0.9.0", host);
        QSignalSpy missingDone(&missing, &app::UpdateCheck::finished);
        missing.start();
        QVERIFY(missingDone.count() == 1 || missingDone.wait(5000));
        QVERIFY(!missing.visible());
    }
};

QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
