// Sign-in and registration against the fake homeserver, through the form state the views
// use: the requests the server sees, the sessions they make, and the text each failure shows.
#include "app/auth/AuthRequests.h"
#include "app/auth/AuthStore.h"
#include "app/auth/ServerAddress.h"
#include "app/auth/SignInForm.h"
#include "core/CredentialStore.h"
#include "core/LocalStorage.h"
#include "support/FakeHomeserver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace quillo;
using namespace quillo::app;

namespace {

// Answers every request with a 200 that is not JSON.
class GarbageServer : public QTcpServer {
public:
    // One newConnection signal can stand for several waiting sockets, so the loop drains the queue
    // until nextPendingConnection gives null. The port is chosen by the system at listen, so
    // address() is meaningful once the constructor has run.
    GarbageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The request is read and dropped, whatever it asks. The reply has to be
                    // well-formed HTTP so that the failure arises in parsing the body:
                    // Content-Length 9 matches the nine characters of "not json!".
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 9\r\n"
                                  "Connection: close\r\n\r\nnot json!");
                    // disconnectFromHost still sends what write has buffered before it closes, so
                    // the reply is not cut off.
                    socket->disconnectFromHost();
                });
                // The socket is a child of the server and would otherwise stay until the server
                // goes. deleteLater is used because the signal comes from the socket itself.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

// Member order matters: auth is built from storage, credentials and requests, so they are declared
// before it and destroyed after it. The form comes last because it is given a pointer to auth.
struct Harness {
    core::LocalStorage storage { QString() };
    core::MemoryCredentialStore credentials;
    MatrixAuthRequests requests;
    AuthStore auth { storage, credentials, requests, QStringLiteral("quillo.test") };
    SignInForm form;

    // A short request timeout only where a test waits it out: answers can be slow here.
    explicit Harness(int timeoutMs = 20000)
        : requests(timeoutMs)
    {
        // The store is restored before the form sees it, so the form starts from a settled
        // signed-out state.
        auth.restore();
        form.setAuth(&auth);
    }

    // Submits and waits for the outcome; answers whether it succeeded.
    bool submit(const QString &mode, const QString &server, const QString &user, const QString &password)
    {
        // The mode is set before submit because it decides between sign-in and registration. The
        // spies are created before submit too, so an outcome cannot slip past them.
        form.setMode(mode);
        QSignalSpy ok(&form, &SignInForm::succeeded);
        QSignalSpy failed(&form, &SignInForm::failed);
        form.submit(server, user, password);
        // A form that is idle right after submit has no request under way, so there is nothing to
        // wait for and the answer is false at once.
        if (!form.busy())
            return false;
        // The 30 s wait is longer than the default request timeout of 20 s, so a request that
        // times out still reports its failure here. With no signal at all, the warning is printed
        // and the result is false.
        if (!QTest::qWaitFor([&] { return ok.size() + failed.size() > 0; }, 30000))
            qWarning("no outcome");
        return ok.size() == 1;
    }
};

} // namespace

// One fake server serves the whole class. Qt Test runs init before each test function and each
// data row, so accounts have to be created again inside the test that needs them.
class TestAuthRequests : public QObject {
    Q_OBJECT

    test::FakeHomeserver hs;

private slots:
    void initTestCase() { QVERIFY2(hs.start(), qPrintable(hs.errorString())); }
    void init() { QVERIFY(hs.reset()); }

    void signsInWithRefreshTokenAndDeviceName()
    {
        hs.createUser("alice");
        Harness h;
        // Typed with a trailing slash and a padded username.
        QVERIFY(h.submit(
            "login", hs.baseUrl().toString() + "/", " alice ", test::FakeHomeserver::defaultPassword()));
        // submit returns on the outcome signal, so this also checks that the form is no longer
        // busy by the time succeeded has been emitted.
        QVERIFY(!h.form.busy());
        QCOMPARE(h.form.errorText(), QString());
        const auto s = h.auth.activeSession();
        QVERIFY(s);
        QCOMPARE(s->userId, hs.userId("alice"));
        // The slash typed at the end is gone: the session holds the address exactly as baseUrl
        // gives it.
        QCOMPARE(s->homeserver, hs.baseUrl().toString());
        QVERIFY(s->deviceId && !s->deviceId->isEmpty());
        QVERIFY(!s->accessToken.isEmpty());
        QVERIFY(s->refreshToken && !s->refreshToken->isEmpty());

        // The device list is fetched with the new access token, which proves two things at once:
        // the server accepts the token, and it stored the device name sent at sign-in.
        const test::FakeReply devices = hs.request("GET", "/_matrix/client/v3/devices", s->accessToken);
        QCOMPARE(devices.status, 200);
        // If the session's device is not in the list, name stays empty and the comparison below
        // fails.
        QString name;
        for (const QJsonValue &d : devices.body.value("devices").toArray())
            if (d.toObject().value("device_id").toString() == *s->deviceId)
                name = d.toObject().value("display_name").toString();
        QCOMPARE(name, deviceDisplayName());
    }

    void registersThroughDummyStage()
    {
        Harness h;
        QVERIFY(h.submit("register", hs.baseUrl().toString(), "newbie", "long-enough-pw"));
        const auto s = h.auth.activeSession();
        QVERIFY(s);
        QCOMPARE(s->userId, hs.userId("newbie"));
        QVERIFY(!s->accessToken.isEmpty());
        // whoami answers for the token's owner, so this ties the issued token to the registered
        // user and not just to a non-empty string.
        const test::FakeReply whoami = hs.request("GET", "/_matrix/client/v3/account/whoami", s->accessToken);
        QCOMPARE(whoami.body.value("user_id").toString(), s->userId);
        QCOMPARE(h.auth.consumeSetupPassword(), "long-enough-pw");
    }

    // A row's fault selects how the test body prepares the server; an empty one leaves the fake
    // homeserver as it is, so the error comes from its own check of the credentials. The last
    // column is the exact text the form must show.
    void failureShowsMappedText_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("fault"); // "", "429", "hang", "garbage", "closed"
        QTest::addColumn<QString>("text");
        // Five rows share this text: wrong password, unknown user, hanging server, garbage answer
        // and closed port. The form does not tell these causes apart.
        const QString generic = "Nope — that didn’t work. You sure you’ve got the right details?";
        QTest::newRow("wrong password") << "login"
                                        << "alice"
                                        << "wrong-password"
                                        << "" << generic;
        QTest::newRow("unknown user") << "login"
                                      << "nobody"
                                      << "whatever-pw"
                                      << "" << generic;
        // The name is taken because the test body creates alice before it submits.
        QTest::newRow("username taken") << "register"
                                        << "alice"
                                        << "long-enough-pw"
                                        << ""
                                        << "That username’s taken. Try another one.";
        QTest::newRow("invalid username")
            << "register"
            << "Bad Name!"
            << "long-enough-pw"
            << ""
            << "That username isn’t allowed — letters, numbers, and ._=-/ only.";
        QTest::newRow("weak password") << "register"
                                       << "carol"
                                       << "short"
                                       << ""
                                       << "That password’s too weak — beef it up a bit.";
        // The password is the right one here, so the message can come from nothing but the
        // injected rate limit.
        QTest::newRow("rate limited") << "login"
                                      << "alice" << test::FakeHomeserver::defaultPassword() << "429"
                                      << "Whoa, slow down — too many tries. Give it a minute.";
        QTest::newRow("server hangs")
            << "login"
            << "alice" << test::FakeHomeserver::defaultPassword() << "hang" << generic;
        QTest::newRow("garbage answer") << "login"
                                        << "alice"
                                        << "pw"
                                        << "garbage" << generic;
        QTest::newRow("nobody listening") << "login"
                                          << "alice"
                                          << "pw"
                                          << "closed" << generic;
    }
    void failureShowsMappedText()
    {
        QFETCH(QString, mode);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        hs.createUser("alice");
        GarbageServer garbage;
        QString server = hs.baseUrl().toString();
        if (fault == "429")
            QVERIFY(hs.injectFault("/login", test::FakeHomeserver::Fault::RateLimit, 1, 1000, "POST"));
        if (fault == "hang")
            QVERIFY(hs.injectFault("/login", test::FakeHomeserver::Fault::Hang, 1, 8000, "POST"));
        if (fault == "garbage")
            server = garbage.address();
        // Listening briefly finds a port that is free. The probe is destroyed at the end of this
        // block, which closes the port again, so the connection attempt made later finds nobody
        // there.
        if (fault == "closed") {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            server = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        }

        // Just the hanging row gets the short timeout. With 1.5 s it ends well below the 6 s limit
        // checked below, while the other rows keep 20 s so that a slow answer is not mistaken for
        // a failure.
        Harness h(fault == "hang" ? 1500 : 20000);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!h.submit(mode, server, user, password));
        // The request timeout bounds a hanging server (1.5 s here); nothing waits it out twice.
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(h.form.errorText(), text);
        QVERIFY(!h.form.busy());
        // The same input can be sent again straight away. This holds for "Bad Name!" and "short"
        // as well, so the form leaves judging those to the server.
        QVERIFY(h.form.canSubmit(server, user, password));
        QVERIFY(!h.auth.isAuthenticated());
        QVERIFY(h.auth.list().sessions.isEmpty());
        // Null, and not an empty list, means that the failed attempt did not write the key at all.
        // Together with the empty credential store this shows that nothing was left on the device.
        QVERIFY(h.storage.getItem("quillo.sessions").isNull());
        QVERIFY(h.credentials.keys().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAuthRequests)
#include "tst_auth_requests.moc"
