// Our engine and an independent Matrix crypto implementation (the Rust SDK's OlmMachine, run
// by Node from the npm registry) converse in an encrypted room through the fake homeserver.
#include "CryptoPeer.h"
#include "matrix/crypto/Attachment.h"
#include "matrix/crypto/engine/CrossSigning.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/crypto/engine/Verifications.h"
#include "matrix/http/HttpClient.h"
#include "support/Waits.h"
#ifdef QUILLO_CLI_PATH
#include "tools/CliHarness.h"
#endif

#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quillo::test;
using namespace quillo::matrix;
using namespace quillo::matrix::crypto;

namespace {

// Escapes slashes as well, so an encoded value stays one segment of a request path. The result is
// plain ASCII, which fromLatin1 converts without loss.
QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// Runs one client-server request through the peer's HTTP client and waits for the answer.
HttpResponse await(HttpClient &http, HttpRequest request)
{
    std::optional<HttpResponse> answer;
    QObject context;
    // The path is copied for the warning below, because the request itself is moved into send().
    const QString what = request.path;
    http.send(std::move(request), Callback<HttpResponse>(&context, [&](HttpResponse r) { answer = r; }));
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 15000))
        qWarning() << "no answer to" << what;
    // A timeout yields a default response after the warning, so the callers check ok() before they
    // use the body or the JSON.
    return answer.value_or(HttpResponse {});
}

} // namespace

// Our side runs inside the test process, or in the command-line driver, while the peer is a Node
// process told what to do through environment variables. The peer reports by printing lines that
// start with a keyword such as READY, EMOJI, DONE or ERROR. startPeer collects them in m_lines,
// and the tests poll that list with peerSaid and read values from it with peerLine. Waiting runs
// the event loop, and without it neither the in-process engine nor the peer's output would move
// on.
class TstInteropJs : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each test function and around each data row, so no
    // accounts, rooms or peer output carry over from one run to the next.
    void init();
    void cleanup();
    void conversationWithIndependentPeer();
    void verificationWeStart();
    void verificationPeerStarts();
    void mismatchCancelsBothSides();
    void inRoomVerification_data();
    void inRoomVerification();
#ifdef QUILLO_CLI_PATH
    void driverVerifiesWithThePeer_data();
    void driverVerifiesWithThePeer();
#endif

private:
    bool peerSaid(const QString &prefix) const;
    QString peerLine(const QString &prefix) const;
    // Starts the peer for the account with extra environment; false when node is missing.
    bool startPeer(const FakeAccount &who, const QHash<QString, QString> &extra);
    // Our device with cross-signing set up, and the peer's verifying account.
    bool setUpVerification(CryptoPeer &alice, const FakeAccount &js, const QString &mode, const QString &sas,
        const QString &roomId = {});
    QStringList ourEmoji(const SasVerification *v) const;
    const RoomEvent *messageOfType(CryptoPeer &peer, const QString &roomId, const QString &body);

    std::unique_ptr<FakeHomeserver> m_hs;
    std::unique_ptr<QTemporaryDir> m_dir;
    // One process object serves all tests in turn, so cleanup must have stopped the last peer
    // before startPeer can start another.
    QProcess m_node;
    // Lines of the peer's standard output, trimmed, in the order they came.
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
    // The peer is stopped first, while the homeserver it talks to still exists. This also runs
    // after a failed check, when the peer may be in the middle of an exchange.
    if (m_node.state() != QProcess::NotRunning) {
        m_node.kill();
        m_node.waitForFinished(5000);
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << "peer output:\n" << m_lines.join('\n') << m_node.readAllStandardError();
    m_hs.reset();
    m_dir.reset();
}

// A match on the start of a line. Stored lines are trimmed, so a prefix that ends in a space, such
// as "DONE ", matches only when a value follows the keyword.
bool TstInteropJs::peerSaid(const QString &prefix) const
{
    for (const QString &line : m_lines)
        if (line.startsWith(prefix))
            return true;
    return false;
}

// Gives the rest of the first matching line: for "DONE device=true" the prefix "DONE " yields
// "device=true". No match gives an empty string, so callers normally wait with peerSaid first.
QString TstInteropJs::peerLine(const QString &prefix) const
{
    for (const QString &line : m_lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}

// True means only that the start was requested. Whether the script really runs shows later, when
// the peer prints READY or ERROR.
bool TstInteropJs::startPeer(const FakeAccount &who, const QHash<QString, QString> &extra)
{
    const QString node = qEnvironmentVariable("QUILLO_INTEROP_NODE");
    const QString script = qEnvironmentVariable("QUILLO_INTEROP_PEER");
    if (node.isEmpty() || !QFile::exists(script))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PEER_HS", m_hs->baseUrl().toString());
    env.insert("PEER_USER", who.userId);
    env.insert("PEER_DEVICE", who.deviceId);
    env.insert("PEER_TOKEN", who.accessToken);
    // Inserted last, so an entry in extra replaces a variable of the same name set above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    m_node.setProcessEnvironment(env);
    // canReadLine holds back a line until its end has arrived, so no half line is stored. Reading
    // consumes the line, so it is stored once even though each call connects another slot to the
    // same process.
    connect(&m_node, &QProcess::readyReadStandardOutput, this, [this] {
        while (m_node.canReadLine())
            m_lines.append(QString::fromUtf8(m_node.readLine()).trimmed());
    });
    m_node.start(node, { script });
    return true;
}

// The event type is fixed to m.room.message, and the argument picks the message by its exact body.
// Null means that the room or the message has not arrived yet, which lets a QTRY wait poll this
// function. The callers look the event up afresh instead of keeping the pointer.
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
    // Here a missing node or script is a failure, not a skip.
    QVERIFY2(!node.isEmpty() && QFile::exists(script), "run through ctest");

    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    QString error;
    QVERIFY2(alice.start(&error), qPrintable(error));
    // The peer needs our device keys from the server before it can encrypt anything to us, so
    // nothing else starts until they are uploaded.
    QSignalSpy uploaded(&alice.engine(), &CryptoEngine::keysUploaded);
    QVERIFY(uploaded.wait(10000));

    const FakeAccount js = m_hs->createUser("jspeer");
    // Encryption is part of the initial state, so the room is encrypted before its first message.
    const QString roomId = m_hs->createRoom(alice.account(),
        { { "preset", "private_chat" }, { "invite", QJsonArray { js.userId } },
            { "initial_state",
                QJsonArray { QJsonObject { { "type", "m.room.encryption" }, { "state_key", "" },
                    { "content", QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" } } } } } } });
    QVERIFY(m_hs->join(js, roomId));
    // The join happened on the server; this waits until our own sync shows both members.
    QTRY_VERIFY_WITH_TIMEOUT(
        alice.client().room(roomId) && alice.client().room(roomId)->state().members("join").size() == 2,
        10000);

    QVERIFY(startPeer(js, { { "PEER_ROOM", roomId } }));
    // Waiting for ERROR as well ends the wait at once when the peer fails, instead of after the
    // full minute. The next check then turns it into a test failure.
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
    // findMessage is asked for the body alone, so a reply sent in the clear could match too; this
    // check rules that out.
    QVERIFY(alice.findMessage(roomId, "pong: ping 1")->encrypted);

    // A second round rides on the established sessions.
    alice.send(roomId, "ping 2");
    // The reply alone is enough here: it quotes our text, so the peer must have decrypted the
    // message before it answered.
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
    // The url exists only after the upload, so it is added to a copy of the object that
    // encryptAttachment returned.
    QJsonObject fileObject = file.file;
    fileObject.insert("url", uploadAnswer.json.value("content_uri").toString());
    // The size is that of the plain text: "hello from quillo" is 17 bytes.
    alice.client().send(roomId, "m.room.message",
        { { "msgtype", "m.file" }, { "body", "a.txt" }, { "file", fileObject },
            { "info", QJsonObject { { "mimetype", "text/plain" }, { "size", 17 } } } });
    // The peer sends back the text it decrypted, which shows that both the download and the keys
    // in the file object worked.
    QTRY_VERIFY_WITH_TIMEOUT(alice.findMessage(roomId, "file ok: hello from quillo"), 30000);

    // And one the peer encrypts is read by us.
    alice.send(roomId, "send me a file");
    QTRY_VERIFY_WITH_TIMEOUT(messageOfType(alice, roomId, "js.txt"), 30000);
    const QJsonObject theirFile = messageOfType(alice, roomId, "js.txt")->content.value("file").toObject();
    const QString mxc = theirFile.value("url").toString();
    QVERIFY(mxc.startsWith("mxc://"));
    const QStringList parts = mxc.mid(6).split('/');
    QCOMPARE(parts.size(), 2);
    HttpRequest download
        = HttpRequest::get("/_matrix/client/v1/media/download/" + enc(parts[0]) + "/" + enc(parts[1]));
    // The body is ciphertext, so it must not be read as JSON.
    download.expectJson = false;
    const HttpResponse bytes = await(alice.client().http(), download);
    QVERIFY(bytes.ok());
    // What is needed to decrypt comes from the encrypted event, not from the download, so the
    // server sees only ciphertext.
    const auto plain = decryptAttachment(bytes.body, theirFile);
    QVERIFY2(plain.ok(), qPrintable(plain.error()));
    QCOMPARE(*plain, QByteArray("from the js peer"));
    QVERIFY(!peerSaid("ERROR"));
}

// Brings both sides to the point where a verification can begin, and returns false at the first
// step that fails. Our keys and cross-signing come before the peer starts, so that it can find
// them when it looks us up. mode tells the peer which part to play and sas whether to accept the
// emoji; an empty roomId is passed on as an empty PEER_ROOM.
bool TstInteropJs::setUpVerification(
    CryptoPeer &alice, const FakeAccount &js, const QString &mode, const QString &sas, const QString &roomId)
{
    QString error;
    if (!alice.start(&error)) {
        qWarning() << error;
        return false;
    }
    QSignalSpy uploaded(&alice.engine(), &CryptoEngine::keysUploaded);
    if (!uploaded.wait(kSlowMs))
        return false;
    std::optional<VoidResult> bootstrapped;
    alice.engine().bootstrapCrossSigning(FakeHomeserver::defaultPassword(), false,
        Callback<VoidResult>(this, [&](VoidResult r) { bootstrapped = r; }));
    // The wait is tested first, so the result is read only once the callback has filled it.
    if (!QTest::qWaitFor([&] { return bootstrapped.has_value(); }, kSlowMs) || !bootstrapped->ok())
        return false;
    if (!startPeer(js,
            { { "PEER_VERIFY", mode }, { "PEER_SAS", sas }, { "PEER_OTHER_USER", alice.account().userId },
                { "PEER_OTHER_DEVICE", alice.account().deviceId }, { "PEER_ROOM", roomId } }))
        return false;
    if (!QTest::qWaitFor([&] { return peerSaid("READY") || peerSaid("ERROR"); }, 60000) || peerSaid("ERROR"))
        return false;
    // Our engine learns the peer's device and its cross-signing identity.
    DeviceTracker &devices = *alice.engine().devices();
    // Both are needed: the tests check trust in the peer's device, and user verification signs its
    // master key.
    const auto known
        = [&] { return !devices.devices(js.userId).isEmpty() && !devices.masterKey(js.userId).isEmpty(); };
    // A list fetched before the peer had uploaded everything would lack its device or master key,
    // so each round marks the user as changed and asks again. Twenty rounds of at most 1000 ms
    // give about 20 seconds, and a round ends early once both are known. The callback's value is
    // ignored because known() decides.
    for (int i = 0; i < 20 && !known(); ++i) {
        devices.track({ js.userId });
        devices.markChanged({ js.userId });
        devices.refresh(Callback<bool>(this, [](bool) {}));
        (void)QTest::qWaitFor(known, 1000);
    }
    return known();
}

// Names in the order shown. Joined with commas they must equal the peer's EMOJI line, so a
// different order fails as well as a different emoji.
QStringList TstInteropJs::ourEmoji(const SasVerification *v) const
{
    QStringList out;
    for (const SasEmoji &e : v->emoji())
        out.append(e.name);
    return out;
}

void TstInteropJs::verificationWeStart()
{
    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    const FakeAccount js = m_hs->createUser("jspeer");
    QVERIFY(setUpVerification(alice, js, "accept", "match"));

    // We ask, the peer accepts, we start the comparison as the asking side does.
    SasVerification *v = alice.engine().verifications()->requestUser(js.userId);
    QVERIFY(v);
    // The comparison can start only after the peer has accepted, which is what Ready stands for
    // here.
    QTRY_COMPARE_WITH_TIMEOUT(v->phase(), SasVerification::Phase::Ready, 30000);
    // The request was addressed to the user, so the device is known only from the peer's
    // acceptance.
    QCOMPARE(v->otherDeviceId(), js.deviceId);
    v->startSas();
    // Both sides have to show their emoji before they can be compared, and confirm() must come
    // after that comparison.
    QTRY_VERIFY_WITH_TIMEOUT(!v->emoji().isEmpty() && peerSaid("EMOJI "), 30000);
    QCOMPARE(ourEmoji(v).join(','), peerLine("EMOJI "));
    v->confirm();
    QTRY_COMPARE_WITH_TIMEOUT(v->phase(), SasVerification::Phase::Done, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(peerSaid("DONE "), 30000);

    // Each side holds the other's device verified; we signed the peer's identity.
    QCOMPARE(peerLine("DONE "), QString("device=true"));
    QVERIFY(alice.engine().devices()->isVerified(js.userId, js.deviceId));
    // The public part of our user-signing key, read from the first entry of its "keys" object. It
    // is also the name under which our signature is filed: a key "abc" signs as "ed25519:abc".
    const QString usk = alice.engine()
                            .store()
                            ->crossSigningKey(alice.account().userId, "user_signing")
                            .value("keys")
                            .toObject()
                            .begin()
                            ->toString();
    QVERIFY(!usk.isEmpty());
    // Asks the server rather than our store, so the signature must really have been published. It
    // is polled because the upload may finish after the phase turns Done. The empty array asks for
    // all devices of the user.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_hs->request("POST", "/_matrix/client/v3/keys/query", alice.account().accessToken,
                { { "device_keys", QJsonObject { { js.userId, QJsonArray() } } } })
            .body["master_keys"][js.userId]["signatures"][alice.account().userId]
            .toObject()
            .contains("ed25519:" + usk),
        kSlowMs);
    QVERIFY(!peerSaid("ERROR"));
}

void TstInteropJs::verificationPeerStarts()
{
    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    const FakeAccount js = m_hs->createUser("jspeer");
    QVERIFY(setUpVerification(alice, js, "start", "match"));

    // The peer asks and starts the comparison; we accept and confirm.
    QSignalSpy requests(alice.engine().verifications(), &Verifications::requestReceived);
    QTRY_VERIFY_WITH_TIMEOUT(!requests.isEmpty(), 30000);
    // The first argument of the first signal is the verification object.
    auto *v = requests.first().first().value<SasVerification *>();
    QCOMPARE(v->otherUserId(), js.userId);
    QVERIFY(!v->initiatedHere());
    // This path has no startSas call: the peer starts the comparison once we accept, and the emoji
    // follow from that.
    v->accept();
    QTRY_VERIFY_WITH_TIMEOUT(!v->emoji().isEmpty() && peerSaid("EMOJI "), 30000);
    QCOMPARE(ourEmoji(v).join(','), peerLine("EMOJI "));
    v->confirm();
    QTRY_COMPARE_WITH_TIMEOUT(v->phase(), SasVerification::Phase::Done, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(peerSaid("DONE "), 30000);
    QCOMPARE(peerLine("DONE "), QString("device=true"));
    QVERIFY(alice.engine().devices()->isVerified(js.userId, js.deviceId));
    QVERIFY(!peerSaid("ERROR"));
}

void TstInteropJs::mismatchCancelsBothSides()
{
    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    const FakeAccount js = m_hs->createUser("jspeer");
    // "mismatch" makes the peer reject the emoji, whatever they are.
    QVERIFY(setUpVerification(alice, js, "accept", "mismatch"));
    SasVerification *v = alice.engine().verifications()->requestUser(js.userId);
    QVERIFY(v);
    QTRY_COMPARE_WITH_TIMEOUT(v->phase(), SasVerification::Phase::Ready, 30000);
    v->startSas();
    // We never confirm and do not wait for the emoji, as the cancellation can follow them too
    // quickly to observe the step between.
    QTRY_COMPARE_WITH_TIMEOUT(v->phase(), SasVerification::Phase::Cancelled, 30000);
    QCOMPARE(v->cancelCode(), QString("m.mismatched_sas"));
    QTRY_VERIFY_WITH_TIMEOUT(peerSaid("CANCELLED "), 30000);
    QCOMPARE(peerLine("CANCELLED "), QString("m.mismatched_sas"));
    // A cancelled comparison must leave no trust behind.
    QVERIFY(!alice.engine().devices()->isVerified(js.userId, js.deviceId));
}

// Each row is a full run with its own homeserver and peer process.
void TstInteropJs::inRoomVerification_data()
{
    QTest::addColumn<bool>("weAsk");
    QTest::newRow("we ask") << true;
    QTest::newRow("the peer asks") << false;
}

// User verification in the encrypted room of the two, either side asking: the same seven emoji,
// and each side holds the other user verified.
void TstInteropJs::inRoomVerification()
{
    QFETCH(bool, weAsk);
    CryptoPeer alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    const FakeAccount js = m_hs->createUser("jspeer");
    const QString roomId = m_hs->createEncryptedDirect(alice.account(), js);
    QVERIFY(!roomId.isEmpty());
    // The mode names the peer's part, so it is the reverse of ours: when we ask, the peer gets
    // "room-accept".
    QVERIFY(setUpVerification(alice, js, weAsk ? "room-accept" : "room-start", "match", roomId));
    QTRY_VERIFY_WITH_TIMEOUT(
        alice.client().room(roomId) && alice.client().room(roomId)->state().members("join").size() == 2, 30000);

    // Starts out null, which the wait below relies on, and turns null again if the verification
    // object is deleted while the test still waits.
    QPointer<SasVerification> v;
    if (weAsk) {
        // Unlike requestUser, which returns the object directly, this hands it over in a callback,
        // so v has to be awaited before use.
        alice.engine().verifications()->requestInRoom(roomId, js.userId,
            Callback<quillo::matrix::Result<SasVerification *>>(
                this, [&](quillo::matrix::Result<SasVerification *> r) { v = r.value; }));
        QTRY_VERIFY_WITH_TIMEOUT(v, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(v->phase(), SasVerification::Phase::Ready, 30000);
        QCOMPARE(v->otherDeviceId(), js.deviceId);
        v->startSas();
    } else {
        QSignalSpy requests(alice.engine().verifications(), &Verifications::requestReceived);
        QTRY_VERIFY_WITH_TIMEOUT(!requests.isEmpty(), 30000);
        v = requests.first().first().value<SasVerification *>();
        QCOMPARE(v->otherDeviceId(), js.deviceId);
        QVERIFY(!v->initiatedHere());
        v->accept();
    }
    QCOMPARE(v->roomId(), roomId);
    QTRY_VERIFY_WITH_TIMEOUT(!v->emoji().isEmpty() && peerSaid("EMOJI "), 30000);
    QCOMPARE(ourEmoji(v).join(','), peerLine("EMOJI "));
    // Guards against two lists that agree only because both are too short.
    QCOMPARE(v->emoji().size(), 7);
    v->confirm();
    QTRY_COMPARE_WITH_TIMEOUT(v->phase(), SasVerification::Phase::Done, 30000);
    // Only USER is awaited, so the peer has to print DONE before it; if it had not, the next line
    // would compare an empty string and fail.
    QTRY_VERIFY_WITH_TIMEOUT(peerSaid("USER "), 30000);
    QCOMPARE(peerLine("DONE "), QString("device=true"));
    QCOMPARE(peerLine("USER "), QString("verified=true"));
    // Trust in the user's identity and trust in the single device are separate results, and both
    // must hold.
    QVERIFY(alice.engine().devices()->isIdentityVerified(js.userId));
    QVERIFY(alice.engine().devices()->isVerified(js.userId, js.deviceId));
    // Every message of ours went into the room, encrypted.
    for (const RoomEvent &e : alice.client().room(roomId)->timeline().events())
        if (e.sender == alice.account().userId && e.relation && e.relation->relType == "m.reference")
            QVERIFY2(e.encrypted, qPrintable(e.type));
    QVERIFY(!peerSaid("ERROR"));
}

#ifdef QUILLO_CLI_PATH
// The two flags are independent, so the four rows cover each side asking, over each of the two
// transports.
void TstInteropJs::driverVerifiesWithThePeer_data()
{
    QTest::addColumn<bool>("driverAsks");
    QTest::addColumn<bool>("inRoom");
    QTest::newRow("the driver asks one device") << true << false;
    QTest::newRow("the peer asks") << false << false;
    QTest::newRow("the driver asks in their room") << true << true;
    QTest::newRow("the peer asks in their room") << false << true;
}

// The command-line driver and the peer verify each other, whichever side asks, by to-device
// messages or in the room the two share.
void TstInteropJs::driverVerifiesWithThePeer()
{
    QFETCH(bool, driverAsks);
    QFETCH(bool, inRoom);
    const FakeAccount alice = m_hs->createUser("alice");
    const FakeAccount js = m_hs->createUser("jspeer");
    QString roomId;
    if (inRoom) {
        roomId = m_hs->createEncryptedDirect(alice, js);
        QVERIFY(!roomId.isEmpty());
    }
    Cli cli { m_dir->filePath("a.tok"), m_dir->filePath("a"), m_dir->filePath("a.key") };
    // The token file must exist before the first run of the driver, which reads its server and
    // account from it.
    QVERIFY(writeToken(cli.tokenFile, m_hs->baseUrl(), alice));
    QCOMPARE(cli.run({ "whoami" }).trimmed(), alice.userId); // publishes the driver's device keys
    if (inRoom) // the peer asks the user's identity, which needs cross-signing
        QCOMPARE(cli.run({ "backup-setup" }, nullptr, nullptr, (FakeHomeserver::defaultPassword() + "\n").toUtf8()).isEmpty(),
            false);

    CliProcess follow;
    // When the peer asks, the driver has to be listening already, so it is started and READY
    // before the peer. Its two options make it accept and confirm without input.
    if (!driverAsks)
        QVERIFY(follow.start(cli, "follow", { "--accept-verification", "--confirm-sas" }) && follow.waitFor("READY\n"));
    // Again the peer's part: the driver asking one device gives "accept", the peer asking in the
    // room gives "room-start".
    const QString mode = QString(inRoom ? "room-" : "") + (driverAsks ? "accept" : "start");
    QVERIFY2(startPeer(js,
                 { { "PEER_VERIFY", mode }, { "PEER_SAS", "match" }, { "PEER_OTHER_USER", alice.userId },
                     { "PEER_OTHER_DEVICE", alice.deviceId }, { "PEER_ROOM", roomId } }),
        "node or the peer script is missing");
    QVERIFY(QTest::qWaitFor([&] { return peerSaid("READY") || peerSaid("ERROR"); }, 60000));
    QVERIFY(!peerSaid("ERROR"));

    QString out;
    if (driverAsks) {
        // Starts at -1, so a run that never sets an exit code cannot pass as success.
        int code = -1;
        // In the room the request goes to the user, so no device is named on the command line.
        const QStringList device = inRoom ? QStringList() : QStringList { js.deviceId };
        out = cli.run(QStringList { "verify", js.userId } + device + QStringList { "--confirm-sas" }, &code);
        QCOMPARE(code, 0);
    } else {
        // follow keeps running after the verification, so its output so far is taken instead of
        // waiting for it to exit.
        QVERIFY2(follow.waitFor("VERIFIED\t"), qPrintable(follow.seen));
        out = follow.seen;
    }
    // A SAS line holds tab-separated entries after the keyword, each a symbol, a space and a name.
    // section(' ', 1, -1) drops the symbol and keeps names of several words whole, so "X Light
    // Bulb" gives "Light Bulb".
    QStringList names;
    for (const QString &l : out.split('\n'))
        if (l.startsWith("SAS\t"))
            for (const QString &e : l.split('\t').mid(1))
                names << e.section(' ', 1, -1);
    // Also shows that one comparison took place: a second SAS line would make it 14.
    QCOMPARE(names.size(), 7);
    QVERIFY(out.contains("VERIFIED\t" + js.userId + '\t' + js.deviceId + '\n'));
    QTRY_VERIFY_WITH_TIMEOUT(peerSaid("DONE "), 30000);
    // Read after DONE, by which time the peer has long printed its emoji.
    QCOMPARE(names.join(','), peerLine("EMOJI "));
    QCOMPARE(peerLine("DONE "), QString("device=true"));
    if (inRoom) {
        QTRY_VERIFY_WITH_TIMEOUT(peerSaid("USER "), 30000);
        QCOMPARE(peerLine("USER "), QString("verified=true"));
    }
    QVERIFY(!peerSaid("ERROR"));
}
#endif

// Runs the tests on a core application without a GUI, so no display is needed. The moc include
// after it is required because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstInteropJs)
#include "tst_interop_js.moc"
