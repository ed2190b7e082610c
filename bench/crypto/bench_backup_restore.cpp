// Restoring a key backup of 10,000 room keys through the engine, from a local server that
// answers the backup endpoints: wall time, CPU time and the longest stall of the thread the
// window would run on (measured by a 1 ms timer beside the restore).
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/GroupSession.h"
#include "matrix/crypto/RecoveryKey.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/KeyBackup.h"
#include "matrix/http/HttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

using namespace quillo::matrix;
using namespace quillo::matrix::crypto;

namespace {

constexpr int kKeys = 10000;
constexpr int kRooms = 100;

// Reads the CPU time of the whole process, summed over its threads. Work that the engine moves off
// the main thread therefore still counts, and the figure can exceed the wall time. Only the
// difference between two readings is meaningful here.
double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Answers GET .../room_keys/version and GET .../room_keys/keys with prepared bodies and
// everything else with an empty object.
class BackupServer : public QObject {
public:
    BackupServer(QByteArray version, QByteArray keys)
        : m_version(std::move(version))
        , m_keys(std::move(keys))
    {
        // One newConnection signal can stand for several waiting sockets, so the loop takes them
        // until nextPendingConnection() returns null.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void onReadable(QTcpSocket *socket)
    {
        // TCP may deliver a request in pieces, so each socket has its own buffer and nothing is
        // answered until a whole request has arrived.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splitting at the line feed leaves a carriage return on each header line. The trimmed()
        // call below removes it before the number is parsed.
        const QList<QByteArray> head = buffer.left(end).split('\n');
        // Stays 0 when there is no Content-Length header, as with a plain GET, so the request then
        // ends at the blank line.
        qsizetype length = 0;
        for (const QByteArray &line : head)
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With the header end at 120 and a length of 10, the
        // request is complete at 134 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        const QList<QByteArray> request = head.value(0).split(' ');
        buffer.remove(0, end + 4 + length);
        const QByteArray target = request.value(1);
        QByteArray body = "{}";
        if (request.value(0) == "GET" && target.contains("/room_keys/version"))
            body = m_version;
        else if (request.value(0) == "GET" && target.contains("/room_keys/keys"))
            body = m_keys;
        // The connection stays open after the answer, so Content-Length is what tells the client
        // where the body ends.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer m_server;
    QByteArray m_version;
    QByteArray m_keys;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

// Builds the whole backup and both response bodies first, then starts the server, the store and
// the engine, and only then the clocks. Key generation, encryption and JSON writing thus stay out
// of the figures. Any failed step, or a count other than kKeys, ends with exit code 1 and no
// figures.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;

    // A backup of 10,000 sessions over 100 rooms, encrypted for one backup key.
    const BackupKey key;
    // Encrypting needs only the public half. The private half of the same key goes to the engine
    // further down, which is what lets it read these entries.
    const BackupEncryptor encryptor(key.publicKey());
    const QString senderKey = QStringLiteral("c2VuZGVyIGN1cnZlIGtleSBmb3IgdGhlIGJlbmNobWFyaw");
    QJsonObject rooms;
    for (int r = 0; r < kRooms; ++r) {
        QJsonObject sessions;
        // 10,000 keys over 100 rooms make 100 sessions a room. kKeys must stay divisible by
        // kRooms, since the division drops any remainder and the final check expects exactly
        // kKeys.
        for (int i = 0; i < kKeys / kRooms; ++i) {
            // A new session each time gives each entry its own id. The id is the JSON key below,
            // so a reused session would overwrite its entry and lower the count.
            const OutboundGroupSession outbound = OutboundGroupSession::create();
            auto inbound = InboundGroupSession::create(outbound.sessionKey());
            const QJsonObject plain { { QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2") },
                { QStringLiteral("sender_key"), senderKey },
                { QStringLiteral("session_key"), inbound->exportAt(0) },
                { QStringLiteral("sender_claimed_keys"),
                    QJsonObject { { QStringLiteral("ed25519"), QStringLiteral("ZWQyNTUxOQ") } } },
                { QStringLiteral("forwarding_curve25519_key_chain"), QJsonArray() } };
            // The first_message_index of 0 matches exportAt(0) above: the exported key can read
            // the session from its first message.
            sessions.insert(outbound.id(),
                QJsonObject { { QStringLiteral("first_message_index"), 0 },
                    { QStringLiteral("forwarded_count"), 0 }, { QStringLiteral("is_verified"), false },
                    { QStringLiteral("session_data"), encryptor.encrypt(plain) } });
        }
        rooms.insert(QStringLiteral("!room%1:localhost").arg(r),
            QJsonObject { { QStringLiteral("sessions"), sessions } });
    }
    const QByteArray keysBody
        = QJsonDocument(QJsonObject { { QStringLiteral("rooms"), rooms } }).toJson(QJsonDocument::Compact);
    // The public_key here must belong to the key pair that encrypted the sessions and whose
    // private half is given to setPrivateKey().
    const QByteArray versionBody = QJsonDocument(
        QJsonObject { { QStringLiteral("version"), QStringLiteral("1") },
            { QStringLiteral("algorithm"), QLatin1String(KeyBackup::kAlgorithm) },
            { QStringLiteral("auth_data"),
                QJsonObject { { QStringLiteral("public_key"), key.publicKey() } } },
            { QStringLiteral("count"), kKeys }, { QStringLiteral("etag"), QStringLiteral("1") } })
                                       .toJson(QJsonDocument::Compact);
    BackupServer server(versionBody, keysBody);
    if (!server.listen()) {
        std::fprintf(stderr, "the local server cannot listen\n");
        return 1;
    }

    auto store = CryptoStore::open(CryptoStoreLocation::of(dir.path(), QString()),
        QStringLiteral("@bench:localhost"), QStringLiteral("BENCH"), QByteArray(32, 'k'));
    if (!store.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error()));
        return 1;
    }
    // The address contains the port the system picked, so this has to come after listen(). The
    // client is also declared before the engine, which holds a pointer to it and is destroyed
    // first.
    HttpClient http((QUrl(server.address())));
    http.setAccessToken(QStringLiteral("token"));
    // The store moves into the engine; the local variable must not be used for store access after
    // this.
    CryptoEngine engine(&http, std::move(*store));
    if (!engine.start().ok() || !engine.keyBackup()->setPrivateKey(key.privateKey()))
        return 1;

    // The longest gap between ticks of a 1 ms timer is the longest the window would freeze.
    QElapsedTimer sinceTick;
    qint64 longestStallMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    // restart() returns the milliseconds since the last tick and resets the clock in one step.
    // Ticks at 3 ms and 45 ms give a gap of 42. The local server runs on this thread too, so its
    // own work is part of the gaps.
    QObject::connect(
        &ticker, &QTimer::timeout, [&] { longestStallMs = std::max(longestStallMs, sinceTick.restart()); });

    QElapsedTimer wall;
    const double cpuStart = cpuSeconds();
    // Starts at -1 so that a failed restore cannot be mistaken for one that imported zero keys.
    int imported = -1;
    wall.start();
    sinceTick.start();
    ticker.start();
    engine.keyBackup()->restore(Callback<quillo::matrix::Result<KeyBackup::RestoreCount>>(
        &app, [&](quillo::matrix::Result<KeyBackup::RestoreCount> r) {
            imported = r.ok() ? r.value.imported : -1;
            if (!r.ok())
                std::fprintf(stderr, "restore failed: %s\n", qPrintable(r.error->message()));
            app.quit();
        }));
    // The restore needs this loop for its network traffic, as do the server and the ticker. The
    // callback above ends it through quit().
    app.exec();
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;
    ticker.stop();
    // A partial restore would look faster than it is, so figures are printed only when all the
    // keys came in.
    if (imported != kKeys) {
        std::fprintf(stderr, "imported %d of %d keys\n", imported, kKeys);
        return 1;
    }
    std::printf(
        "# %d keys over %d rooms, %.1f MB of backup JSON\n", kKeys, kRooms, double(keysBody.size()) / 1e6);
    std::printf("backup_restore_wall %.3f s\n", wallSeconds);
    std::printf("backup_restore_cpu %.3f s\n", cpu);
    std::printf("backup_restore_longest_stall %lld ms\n", static_cast<long long>(longestStallMs));
    return 0;
}
