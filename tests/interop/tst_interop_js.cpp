// Our engine and an independent Matrix crypto implementation (the Rust SDK's OlmMachine, run
// by Node from the npm registry) converse in an encrypted room through the fake homeserver.
#include "CryptoPeer.h"

#include "matrix/crypto/Attachment.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/http/HttpClient.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quillo::test;
using namespace quillo::matrix;
using namespace quillo::matrix::crypto;

namespace {

QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// Runs one client-server request through the peer's HTTP client and waits for the answer.
HttpResponse await(HttpClient &http, HttpRequest request)
{
    std::optional<HttpResponse> answer;
    QObject context;
    const QString what = request.path;
    http.send(std::move(request), Callback<HttpResponse>(&context, [&](HttpResponse r) { answer = r; }));
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 15000))
        qWarning() << "no answer to" << what;
    return answer.value_or(HttpResponse{});
}

} // namespace

class TstInteropJs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void conversationWithIndependentPeer();

private:
    bool peerSaid(const QString &prefix) const;
    const RoomEvent *messageOfType(CryptoPeer &peer, const QString &roomId, const QString &body);

    std::unique_ptr<FakeHomeserver> m_hs;
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_node;
    QStringList m_lines;
};

void TstInteropJs::init()
{
    m_hs = std::make_unique<FakeHomeserver>();
    QVERIFY2(m_hs->start(), qPrintable(m_hs->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    m_lines.clear();
}

void TstInteropJs::cleanup()
{
    if (m_node.state() != QProcess::NotRunning) {
        m_node.kill();
        m_node.waitForFinished(5000);
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << "peer output:\n" << m_lines.join('\n') << m_node.readAllStandardError();
    m_hs.reset();
    m_dir.reset();
}

bool TstInteropJs::peerSaid(const QString &prefix) const
{
    for (const QString &line : m_lines)
        if (line.startsWith(prefix))
            return true;
    return false;
}

const RoomEvent *TstInteropJs::messageOfType(CryptoPeer &peer, const QString &roomId, const QString &body)
{
    const Room *room = peer.client().room(roomId);
    if (!room)
        return nullptr;
    for (const RoomEvent &e : room->timeline().events())
        if (e.type == QLatin1String("m.room.message") && e.content.value("body").toString() == body)
            return &e;
    return nullptr;
}

void TstInteropJs::conversationWithIndependentPeer()
{
    const QString node = qEnvironmentVariable("QUILLO_INTEROP_NODE");
    const QString script = qEnvironmentVariable("QUILLO_INTEROP_PEER");
    QVERIFY2(!node.isEmpty() && QFile::exists(script), "run through ctest");

    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    QString error;
    QVERIFY2(alice.start(&error), qPrintable(error));
    QSignalSpy uploaded(&alice.engine(), &CryptoEngine::keysUploaded);
    QVERIFY(uploaded.wait(10000));

    const FakeAccount js = m_hs->createUser("jspeer");
    const QString roomId = m_hs->createRoom(
        alice.account(),
        {{"preset", "private_chat"},
         {"invite", QJsonArray{js.userId}},
         {"initial_state", QJsonArray{QJsonObject{{"type", "m.room.encryption"}, {"state_key", ""},
                                                  {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}}}}});
    QVERIFY(m_hs->join(js, roomId));
    QTRY_VERIFY_WITH_TIMEOUT(alice.client().room(roomId)
                                 && alice.client().room(roomId)->state().members("join").size() == 2,
                             10000);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PEER_HS", m_hs->baseUrl().toString());
    env.insert("PEER_USER", js.userId);
    env.insert("PEER_DEVICE", js.deviceId);
    env.insert("PEER_TOKEN", js.accessToken);
    env.insert("PEER_ROOM", roomId);
    m_node.setProcessEnvironment(env);
    connect(&m_node, &QProcess::readyReadStandardOutput, this, [this] {
        while (m_node.canReadLine())
            m_lines.append(QString::fromUtf8(m_node.readLine()).trimmed());
    });
    m_node.start(node, {script});
    QTRY_VERIFY_WITH_TIMEOUT(peerSaid("READY") || peerSaid("ERROR"), 60000);
    QVERIFY(!peerSaid("ERROR"));

    // Keys uploaded after the peer joined reach us as a device-list change on a later sync;
    // a message sent before that would share its room key with no device of the peer.
    QTRY_VERIFY_WITH_TIMEOUT(!alice.engine().devices()->devices(js.userId).isEmpty(), 30000);

    // We start: the peer must verify our device keys and one-time key, accept our Olm
    // session and room key, and decrypt; its answer comes over its own sessions.
    alice.send(roomId, "ping 1");
    QTRY_VERIFY_WITH_TIMEOUT(peerSaid("DECRYPTED ping 1"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(alice.findMessage(roomId, "pong: ping 1"), 30000);
    QVERIFY(alice.findMessage(roomId, "pong: ping 1")->encrypted);

    // A second round rides on the established sessions.
    alice.send(roomId, "ping 2");
    QTRY_VERIFY_WITH_TIMEOUT(alice.findMessage(roomId, "pong: ping 2"), 30000);

    // An attachment we encrypt is read by the peer.
    const EncryptedAttachment file = encryptAttachment("hello from quillo");
    HttpRequest upload;
    upload.method = "POST";
    upload.path = "/_matrix/media/v3/upload";
    upload.body = file.ciphertext;
    upload.contentType = "application/octet-stream";
    const HttpResponse uploadAnswer = await(alice.client().http(), upload);
    QVERIFY(uploadAnswer.ok());
    QJsonObject fileObject = file.file;
    fileObject.insert("url", uploadAnswer.json.value("content_uri").toString());
    alice.client().send(roomId, "m.room.message",
                        {{"msgtype", "m.file"}, {"body", "a.txt"}, {"file", fileObject},
                         {"info", QJsonObject{{"mimetype", "text/plain"}, {"size", 17}}}});
    QTRY_VERIFY_WITH_TIMEOUT(alice.findMessage(roomId, "file ok: hello from quillo"), 30000);

    // And one the peer encrypts is read by us.
    alice.send(roomId, "send me a file");
    QTRY_VERIFY_WITH_TIMEOUT(messageOfType(alice, roomId, "js.txt"), 30000);
    const QJsonObject theirFile = messageOfType(alice, roomId, "js.txt")->content.value("file").toObject();
    const QString mxc = theirFile.value("url").toString();
    QVERIFY(mxc.startsWith("mxc://"));
    const QStringList parts = mxc.mid(6).split('/');
    QCOMPARE(parts.size(), 2);
    HttpRequest download = HttpRequest::get("/_matrix/client/v1/media/download/" + enc(parts[0]) + "/" + enc(parts[1]));
    download.expectJson = false;
    const HttpResponse bytes = await(alice.client().http(), download);
    QVERIFY(bytes.ok());
    const auto plain = decryptAttachment(bytes.body, theirFile);
    QVERIFY2(plain.ok(), qPrintable(plain.error()));
    QCOMPARE(*plain, QByteArray("from the js peer"));
    QVERIFY(!peerSaid("ERROR"));
}

QTEST_GUILESS_MAIN(TstInteropJs)
#include "tst_interop_js.moc"
