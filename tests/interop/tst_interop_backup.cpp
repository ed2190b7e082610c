// Secure backup between our chat client and independent implementations from npm (the JS SDK's
// secret storage and recovery key, the Rust SDK's OlmMachine): each opens the other's secret
// storage with the recovery code, checks the other's cross-signing signatures and reads
// messages from before it existed through the other's key backup.
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "support/ChatDevice.h"

#include <QJsonArray>
#include <QProcess>
#include <QTest>

using namespace quillo::test;

namespace {

QString encryptedRoom(FakeHomeserver &hs, const FakeAccount &owner)
{
    return hs.createRoom(owner,
        { { "preset", "private_chat" },
            { "initial_state",
                QJsonArray { QJsonObject { { "type", "m.room.encryption" }, { "state_key", "" },
                    { "content", QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" } } } } } } });
}

} // namespace

class TstInteropBackup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void peerOpensOurBackup();
    void weRestoreThePeersBackup();

private:
    // Runs the peer script to its end; false when node is missing or it did not finish.
    bool runPeer(const FakeAccount &who, const QHash<QString, QString> &extra);
    bool peerSaid(const QString &line) const { return m_lines.contains(line); }
    QString peerLine(const QString &prefix) const;

    std::unique_ptr<FakeHomeserver> m_hs;
    QProcess m_node;
    QStringList m_lines;
};

void TstInteropBackup::init()
{
    m_hs = std::make_unique<FakeHomeserver>();
    QVERIFY2(m_hs->start(), qPrintable(m_hs->errorString()));
    m_lines.clear();
}

void TstInteropBackup::cleanup()
{
    if (m_node.state() != QProcess::NotRunning) {
        m_node.kill();
        m_node.waitForFinished(5000);
    }
    if (QTest::currentTestFailed())
        qWarning().noquote() << "peer said:\n" << m_lines.join('\n');
    m_hs.reset();
}

bool TstInteropBackup::runPeer(const FakeAccount &who, const QHash<QString, QString> &extra)
{
    const QString node = qEnvironmentVariable("QUILLO_INTEROP_NODE");
    const QString script = qEnvironmentVariable("QUILLO_INTEROP_BACKUP");
    if (node.isEmpty() || !QFile::exists(script))
        return false;
    // Secrets go through the environment: a command line is visible to every user.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PEER_HS", m_hs->baseUrl().toString());
    env.insert("PEER_USER", who.userId);
    env.insert("PEER_DEVICE", who.deviceId);
    env.insert("PEER_TOKEN", who.accessToken);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    m_node.setProcessEnvironment(env);
    m_node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_node.start(node, { script });
    const bool ended = m_node.waitForFinished(120000);
    for (const QByteArray &line : m_node.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            m_lines.append(QString::fromUtf8(line.trimmed()));
    return ended && m_node.exitCode() == 0 && peerSaid("DONE");
}

QString TstInteropBackup::peerLine(const QString &prefix) const
{
    for (const QString &line : m_lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}

void TstInteropBackup::peerOpensOurBackup()
{
    const FakeAccount alice = m_hs->createUser("alice");
    const QString roomId = encryptedRoom(*m_hs, alice);
    ChatDevice ours;
    QVERIFY(ours.start(*m_hs, alice));
    const auto setup = answerOf<quillo::matrix::Result<QString>>(
        [&](auto done) { ours.chat->setupSecureBackup(FakeHomeserver::defaultPassword(), done); });
    QVERIFY(setup && setup->ok());
    ours.chat->client()->send(
        roomId, "m.room.message", { { "msgtype", "m.text" }, { "body", "from quillo" } });
    QTRY_VERIFY_WITH_TIMEOUT(ours.chat->cryptoEngine()->store()->pendingBackupCount() == 0
            && m_hs->request("GET", "/_matrix/client/v3/room_keys/version", alice.accessToken)
                    .body.value("count")
                    .toInt()
                >= 1,
        kSlowMs);
    ours.chat->stopChat();

    // A new device of the same account, run by the peer.
    const FakeAccount js = m_hs->login("alice");
    if (!runPeer(js,
            { { "PEER_ROOM", roomId }, { "PEER_BACKUP_MODE", "open" }, { "PEER_RECOVERY", setup->value },
                { "PEER_OTHER_DEVICE", alice.deviceId } })
        && qEnvironmentVariable("QUILLO_INTEROP_NODE").isEmpty())
        QSKIP("node or the peer script is missing");
    QVERIFY(peerSaid("DONE"));
    QVERIFY(peerSaid("KEYCHECK ok"));
    QVERIFY(peerSaid("CROSS_SIGNING ok"));
    QVERIFY(peerSaid("DEVICE_SIGNED yes"));
    QVERIFY(peerSaid("BACKUP_TRUSTED yes"));
    QVERIFY(peerSaid("IMPORTED 1"));
    QVERIFY(peerSaid("DECRYPTED from quillo"));
}

void TstInteropBackup::weRestoreThePeersBackup()
{
    const FakeAccount alice = m_hs->createUser("alice");
    const QString roomId = encryptedRoom(*m_hs, alice);
    if (!runPeer(alice,
            { { "PEER_ROOM", roomId }, { "PEER_BACKUP_MODE", "setup" },
                { "PEER_PASSWORD", FakeHomeserver::defaultPassword() } })
        && qEnvironmentVariable("QUILLO_INTEROP_NODE").isEmpty())
        QSKIP("node or the peer script is missing");
    QVERIFY(peerSaid("DONE"));
    QVERIFY(peerSaid("SENT from the js peer"));
    const QString code = peerLine("CODE ");
    QVERIFY(!code.isEmpty());

    // Our device arrives afterwards and finds the peer's message locked.
    ChatDevice ours;
    QVERIFY(ours.start(*m_hs, m_hs->login("alice")));
    QTRY_COMPARE_WITH_TIMEOUT(ours.firstMessage(roomId), QString("UTD"), kSlowMs);
    QVERIFY(ours.status().needsRecovery);
    const auto restored = ours.restore(code);
    QVERIFY(restored);
    QVERIFY2(restored->ok(), qPrintable(restored->error ? restored->error->message() : QString()));
    QTRY_COMPARE_WITH_TIMEOUT(ours.firstMessage(roomId), QString("from the js peer"), kSlowMs);
    // The peer's cross-signing: its private keys matched what it published, so this device is
    // now signed by them, and the peer's own device carries a signature we accept.
    QTRY_VERIFY_WITH_TIMEOUT(ours.status().thisDeviceVerified, kSlowMs);
    auto *devices = ours.chat->cryptoEngine()->devices();
    QTRY_VERIFY_WITH_TIMEOUT(devices->isVerified(alice.userId, alice.deviceId), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(ours.status().keyBackupActive, kSlowMs);
}

QTEST_GUILESS_MAIN(TstInteropBackup)
#include "tst_interop_backup.moc"
