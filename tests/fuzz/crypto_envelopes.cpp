// What the encryption engine reads from other people: to-device events before and after Olm
// decryption, and encrypted room events before and after Megolm decryption. Each input is a
// fresh engine (a store with our account, an Olm session with one peer device and the peer's
// Megolm session for one room) fed a list of records:
//   @@T <json>   a to-device event as the server sends it, handed to the engine as it is
//   @@O <bytes>  an Olm plaintext the peer encrypts for us; the engine gets the real envelope
//   @@M <bytes>  a Megolm plaintext the peer encrypts in the room; the engine decrypts the event
//   @@R <json>   a room event handed to decryption as it is
// Records may name the run's keys: $OWN_ED, $OWN_CURVE, $PEER_ED, $PEER_CURVE, $SESSION (the
// room's Megolm session), $NEW_SESSION and $NEW_KEY (a second session and its key).
#include "FuzzMain.h"
#include "matrix/crypto/Account.h"
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/GroupSession.h"
#include "matrix/crypto/OlmEnvelope.h"
#include "matrix/crypto/Session.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/http/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace quillo;
using namespace quillo::matrix::crypto;

namespace {

const QByteArray kPickleKey(32, 'k');
const QString kOwnUser = QStringLiteral("@me:fuzz");
const QString kOwnDevice = QStringLiteral("MYDEVICE");
const QString kPeerUser = QStringLiteral("@peer:fuzz");
const QString kPeerDevice = QStringLiteral("PEERDEVICE");
const QString kRoom = QStringLiteral("!room:fuzz");
constexpr qint64 kNow = 1700000000000;

// Made once per process: the pickles every input starts from.
struct World {
    // In memory where the system has it: the store syncs every write to disk.
    QTemporaryDir dir { QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/quillo-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/quillo-fuzz-XXXXXX") };
    QByteArray ownAccount;
    IdentityKeys own;
    IdentityKeys peer;
    QJsonObject peerDeviceKeys;
    QByteArray ownSession; // our end of the Olm session, as stored
    QString ownSessionId;
    QByteArray peerSession; // the peer's end, which encrypts the inputs
    QByteArray peerGroup; // the peer's outbound Megolm session in the room
    QString groupId;
    QByteArray inboundGroup; // our copy of it, as stored
    QString newSessionId;
    QString newSessionKey;
    // libFuzzer's input, with the run's keys in place of their names.
    QList<std::pair<QByteArray, QByteArray>> names;

    World()
    {
        Account ownAcc = Account::create();
        Account peerAcc = Account::create();
        own = ownAcc.identityKeys();
        peer = peerAcc.identityKeys();
        peerDeviceKeys = peerAcc.deviceKeys(kPeerUser, kPeerDevice);

        ownAcc.generateOneTimeKeys(1);
        const QJsonObject otks = ownAcc.signedOneTimeKeys(kOwnUser, kOwnDevice);
        const QString otk = otks.begin().value().toObject().value(QLatin1String("key")).toString();
        auto out = Session::createOutbound(peerAcc, own.curve25519, otk);
        if (!out.ok())
            fuzz::fail("set-up: outbound Olm session", out.error().toUtf8());
        const Session::Message first = out->encrypt("{}");
        auto in = Session::createInbound(ownAcc, peer.curve25519, first.body);
        if (!in.ok() || !in->decrypt(first.type, first.body).ok())
            fuzz::fail("set-up: inbound Olm session");
        ownAcc.removeOneTimeKeys(*in);
        ownAcc.markKeysAsPublished();
        ownAccount = ownAcc.pickle(kPickleKey);
        ownSession = in->pickle(kPickleKey);
        ownSessionId = in->id();
        peerSession = out->pickle(kPickleKey);

        OutboundGroupSession group = OutboundGroupSession::create();
        groupId = group.id();
        auto inbound = InboundGroupSession::create(group.sessionKey());
        if (!inbound.ok())
            fuzz::fail("set-up: inbound Megolm session");
        inboundGroup = inbound->pickle(kPickleKey);
        peerGroup = group.pickle(kPickleKey);

        OutboundGroupSession other = OutboundGroupSession::create();
        newSessionId = other.id();
        newSessionKey = other.sessionKey();

        names = {
            { "$OWN_ED", own.ed25519.toUtf8() },
            { "$OWN_CURVE", own.curve25519.toUtf8() },
            { "$PEER_ED", peer.ed25519.toUtf8() },
            { "$PEER_CURVE", peer.curve25519.toUtf8() },
            { "$NEW_SESSION", newSessionId.toUtf8() },
            { "$NEW_KEY", newSessionKey.toUtf8() },
            { "$SESSION", groupId.toUtf8() },
        };
        makeTemplateStore();
    }

    CryptoStoreLocation templateStore() const
    {
        return CryptoStoreLocation::of(dir.filePath(QStringLiteral("template")), QStringLiteral("fuzz"));
    }

    // Each input starts from a copy of the store made once.
    std::unique_ptr<CryptoStore> freshStore() const
    {
        const CryptoStoreLocation from = templateStore();
        const auto location
            = CryptoStoreLocation::of(dir.filePath(QStringLiteral("run")), QStringLiteral("fuzz"));
        QDir().mkpath(location.directory);
        location.remove();
        for (const QString &file : from.existingFiles())
            QFile::copy(QDir(from.directory).filePath(file), QDir(location.directory).filePath(file));
        auto store = CryptoStore::open(location, kOwnUser, kOwnDevice, kPickleKey);
        if (!store.ok())
            fuzz::fail("set-up: store", store.error().toUtf8());
        return std::move(*store);
    }

    void makeTemplateStore() const
    {
        auto store = CryptoStore::open(templateStore(), kOwnUser, kOwnDevice, kPickleKey);
        if (!store.ok())
            fuzz::fail("set-up: store", store.error().toUtf8());
        CryptoStore &s = **store;
        s.saveAccount(ownAccount);
        s.setValue(QStringLiteral("device_keys_uploaded"), QStringLiteral("1"));
        s.saveOlmSession({ ownSessionId, peer.curve25519, ownSession, kNow, kNow });
        s.saveInboundGroupSession({ kRoom, groupId, peer.curve25519, peer.ed25519, {}, true, inboundGroup });
        s.replaceDevices(
            kPeerUser, { { kPeerUser, kPeerDevice, peer.curve25519, peer.ed25519, peerDeviceKeys } });
        s.pinDevice({ kPeerUser, kPeerDevice, peer.ed25519, peer.curve25519 });
        StoredUser peerUser;
        peerUser.userId = kPeerUser;
        peerUser.outdated = false;
        s.saveUser(peerUser);
        StoredUser self;
        self.userId = kOwnUser;
        self.outdated = false;
        s.saveUser(self);
        s.saveRoomSettings(
            kRoom, QJsonObject { { QStringLiteral("algorithm"), QLatin1String(kMegolmAlgorithm) } });
    }

    QByteArray withKeys(QByteArray record) const
    {
        for (const auto &[name, value] : names)
            record.replace(name, value);
        return record;
    }
};

struct Record {
    char kind;
    QByteArray body;
};

QList<Record> records(const QByteArray &input)
{
    QList<Record> out;
    for (const QByteArray &part : input.split('\n')) {
        if (part.size() >= 3 && part.startsWith("@@") && QByteArrayView("TOMR").contains(part.at(2)))
            out.append({ part.at(2), part.mid(3).trimmed() });
        else if (!out.isEmpty())
            out.last().body += '\n' + part;
    }
    return out;
}

QJsonValue jsonOf(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::startQt();
    static const World world;
    // Requests go nowhere: the engine's answers to what it reads are not under test here.
    static matrix::HttpClient http(QUrl(QStringLiteral("fuzz://nowhere")));

    const QList<Record> input
        = records(world.withKeys(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));
    if (input.isEmpty())
        return 0;

    auto engine = std::make_unique<CryptoEngine>(&http, world.freshStore());
    if (!engine->start().ok())
        fuzz::fail("set-up: engine start");
    engine->setClock([] { return kNow; });
    auto peerSession = Session::unpickle(world.peerSession, kPickleKey);
    auto peerGroup = OutboundGroupSession::unpickle(world.peerGroup, kPickleKey);
    if (!peerSession.ok() || !peerGroup.ok())
        fuzz::fail("set-up: peer sessions");

    int n = 0;
    for (const Record &r : input) {
        const QString eventId = QStringLiteral("$e%1").arg(++n);
        matrix::SyncCryptoInput sync;
        sync.oneTimeKeyCounts.insert(QStringLiteral("signed_curve25519"), 50);
        switch (r.kind) {
        case 'T':
            sync.toDeviceEvents.append(jsonOf(r.body));
            engine->processSync(sync);
            break;
        case 'O': {
            const Session::Message message = peerSession->encrypt(r.body);
            sync.toDeviceEvents.append(QJsonObject {
                { QStringLiteral("type"), QStringLiteral("m.room.encrypted") },
                { QStringLiteral("sender"), kPeerUser },
                { QStringLiteral("content"),
                    buildOlmEnvelope(world.peer.curve25519, world.own.curve25519, message) },
            });
            engine->processSync(sync);
            break;
        }
        case 'M': {
            const QByteArray ciphertext = peerGroup->encrypt(r.body);
            const QJsonObject event {
                { QStringLiteral("type"), QStringLiteral("m.room.encrypted") },
                { QStringLiteral("sender"), kPeerUser },
                { QStringLiteral("event_id"), eventId },
                { QStringLiteral("origin_server_ts"), double(kNow) },
                { QStringLiteral("content"),
                    QJsonObject {
                        { QStringLiteral("algorithm"), QLatin1String(kMegolmAlgorithm) },
                        { QStringLiteral("sender_key"), world.peer.curve25519 },
                        { QStringLiteral("device_id"), kPeerDevice },
                        { QStringLiteral("session_id"), world.groupId },
                        { QStringLiteral("ciphertext"), QString::fromLatin1(ciphertext) },
                    } },
            };
            const matrix::DecryptionResult result = engine->decrypt(kRoom, event);
            if (result.ok && (result.type.isEmpty() || result.sessionId != world.groupId))
                fuzz::fail("decrypted event without its type or session");
            break;
        }
        case 'R': {
            const matrix::DecryptionResult result = engine->decrypt(kRoom, jsonOf(r.body).toObject());
            if (result.ok && result.type.isEmpty())
                fuzz::fail("decrypted event without a type");
            break;
        }
        }
    }
    QCoreApplication::processEvents();
    http.cancelAll();
    engine.reset();
    return 0;
}
