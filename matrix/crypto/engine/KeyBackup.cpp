/*
 * Sends the Megolm sessions waiting in the crypto store to the server's key backup and brings them
 * back from there. A version has to be enabled first, by createVersion or checkAndEnable; from
 * then on schedule chooses between the timer and an immediate upload, and onUploaded clears what
 * was accepted, sets a retry or looks for a new version. The way back starts in restore, which
 * fetches the backup, has a reader thread decrypt it and drains the results into MegolmRooms in
 * slices on the owner's thread. A restore needs the private key but no enabled version.
 */
#include "matrix/crypto/engine/KeyBackup.h"

#include "core/Logging.h"
#include "matrix/crypto/GroupSession.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/Signing.h"
#include "matrix/crypto/engine/MegolmRooms.h"
#include "matrix/http/HttpClient.h"
#include "matrix/http/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QUrlQuery>
#include <atomic>
#include <deque>
#include <mutex>

namespace quillo::matrix::crypto {

using namespace Qt::StringLiterals;

namespace {

const QString kVersionPath = u"/_matrix/client/v3/room_keys/version"_s;
const QString kKeysPath = u"/_matrix/client/v3/room_keys/keys"_s;
// Written into the uploaded sessions and demanded again on restore, so both directions have to
// agree on it.
constexpr auto kMegolm = "m.megolm.v1.aes-sha2";
// Work done per turn of the event loop while restoring.
constexpr qint64 kSliceMs = 8;
// Upper end of the retry wait. From 0 the waits run 2000, 4000, 8000 and so on to 256000, then
// stay at 300000 ms until an upload succeeds or a version is enabled.
constexpr int kMaxRetryMs = 300000;

std::optional<BackupVersion> parseVersion(const QJsonObject &json)
{
    BackupVersion v { json::str(json, "version"_L1), json::str(json, "algorithm"_L1),
        json::obj(json, "auth_data"_L1) };
    // Without a version id nothing could be uploaded or fetched, as both requests carry it in
    // their query. The algorithm is passed on unchecked; isTrusted and restore compare it.
    if (v.version.isEmpty())
        return std::nullopt;
    return v;
}

} // namespace

// A restore under way: a reader thread parses and decrypts the backup, the owner's thread takes
// the sessions it made and stores them. Shared by both; only `ready`, `done` and `cancelled`
// cross threads.
struct KeyBackup::Restore {
    // A session the reader has finished. `meta.pickle` is still empty; MegolmRooms::storeInbound
    // fills it in before saving.
    struct Decrypted {
        StoredInboundGroupSession meta;
        InboundGroupSession session;
    };
    std::mutex lock;
    std::deque<Decrypted> ready; // guarded by `lock`
    // Set last by the reader, after its final push and its final change of `total`, so an owner
    // that sees it true can rely on both.
    std::atomic<bool> done { false };
    std::atomic<bool> cancelled { false };
    // Counts the sessions listed in the backup, readable or not. `count` is touched by the owner's
    // thread alone and takes this value over at the end.
    std::atomic<int> total { 0 };
    RestoreCount count;

    // Runs on the reader thread.
    void read(const QByteArray &body, const BackupKey &key)
    {
        // Malformed or empty JSON gives an empty object here, so such a body ends as a restore of
        // 0 of 0 keys rather than as an error.
        const QJsonObject rooms = json::obj(QJsonDocument::fromJson(body).object(), "rooms"_L1);
        for (auto room = rooms.begin(); room != rooms.end() && !cancelled; ++room) {
            const QJsonObject sessions = json::obj(room.value().toObject(), "sessions"_L1);
            for (auto s = sessions.begin(); s != sessions.end() && !cancelled; ++s) {
                ++total;
                // Decryption runs outside the lock, which is held just for the push, so the
                // owner's slices hardly wait for the reader.
                if (auto d = decrypt(key, room.key(), s.key(), s.value().toObject())) {
                    const std::lock_guard<std::mutex> guard(lock);
                    ready.push_back(std::move(*d));
                }
            }
        }
        done = true;
    }

    // Yields nothing for an entry that does not decrypt, names another algorithm or lacks a sender
    // key. The entry has been counted in `total` by then, so imported may well stay below total.
    static std::optional<Decrypted> decrypt(
        const BackupKey &key, const QString &roomId, const QString &sessionId, const QJsonObject &data)
    {
        auto plain = key.decrypt(json::obj(data, "session_data"_L1));
        if (!plain.ok() || json::str(*plain, "algorithm"_L1) != QLatin1String(kMegolm))
            return std::nullopt;
        auto session = InboundGroupSession::import(json::str(*plain, "session_key"_L1));
        // The id comes from the imported key itself and is compared with the one the server files
        // it under, so a key listed under the wrong session is dropped.
        if (!session.ok() || session->id() != sessionId)
            return std::nullopt;
        StoredInboundGroupSession meta;
        meta.roomId = roomId;
        meta.sessionId = sessionId;
        meta.senderKey = json::str(*plain, "sender_key"_L1);
        meta.senderEd25519 = json::str(json::obj(*plain, "sender_claimed_keys"_L1), "ed25519"_L1);
        meta.forwardingChain = json::strings(json::arr(*plain, "forwarding_curve25519_key_chain"_L1));
        if (meta.senderKey.isEmpty())
            return std::nullopt;
        return Decrypted { std::move(meta), std::move(*session) };
    }
};

// Loads the saved private key if it parses, but enables no version: keys stay in the store until
// checkAndEnable or createVersion has found or made one.
KeyBackup::KeyBackup(
    HttpClient *http, CryptoStore *store, MegolmRooms *rooms, BackupTrust trust, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_store(store)
    , m_rooms(rooms)
    , m_trust(std::move(trust))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &KeyBackup::upload);
    QByteArray saved = m_store->secret(QLatin1String(kSecretName));
    WipeOnExit guard(saved);
    if (auto key = BackupKey::fromPrivateKey(saved); key.ok())
        m_key = std::move(*key);
    // Installed last, when timer and key are in place. The listener holds a bare `this`, so the
    // destructor has to take it out of the store again.
    m_store->setBackupPendingListener([this] { schedule(); });
}

KeyBackup::~KeyBackup()
{
    m_store->setBackupPendingListener({});
}

void KeyBackup::setBatching(int maxKeys, int delayMs)
{
    // At least 1: with 0, schedule would find any count at the limit and upload would ask for a
    // batch of no keys.
    m_maxKeys = std::max(1, maxKeys);
    m_timer.setInterval(std::max(0, delayMs));
}

bool KeyBackup::setPrivateKey(const QByteArray &key)
{
    auto parsed = BackupKey::fromPrivateKey(key);
    // The key in memory is replaced after the store took the new one, so a failure leaves the old
    // key in use.
    if (!parsed.ok() || !m_store->saveSecret(QLatin1String(kSecretName), key))
        return false;
    m_key = std::move(*parsed);
    return true;
}

void KeyBackup::enable(const BackupVersion &version)
{
    // Enabling the version that is already active renews the encryptor and resets the retry wait,
    // but emits no activeChanged.
    const bool changed = !m_active || m_active->version != version.version;
    m_active = version;
    m_encryptor = std::make_unique<BackupEncryptor>(version.publicKey());
    m_retryMs = 0;
    if (changed)
        emit activeChanged();
    schedule();
}

void KeyBackup::disable()
{
    // The private key and the pending keys are kept, so a later enable can carry on with them.
    m_timer.stop();
    if (!m_active)
        return;
    m_active.reset();
    m_encryptor.reset();
    emit activeChanged();
}

bool KeyBackup::isTrusted(const BackupVersion &version) const
{
    if (version.algorithm != QLatin1String(kAlgorithm) || !BackupEncryptor(version.publicKey()).valid())
        return false;
    // The key we hold came from our own secret storage or was made here.
    if (m_key && m_key->publicKey() == version.publicKey())
        return true;
    const QJsonObject signatures
        = json::obj(version.authData, "signatures"_L1).value(m_trust.userId).toObject();
    const QString master = m_trust.trustedMasterKey ? m_trust.trustedMasterKey() : QString();
    for (auto it = signatures.begin(); it != signatures.end(); ++it) {
        const QString keyId = it.key();
        if (!keyId.startsWith("ed25519:"_L1))
            continue;
        // A key id "ed25519:ABC" gives "ABC", 8 being the length of the prefix. It is tried as
        // this device, then as our trusted master key, whose id is the key itself, then as another
        // verified device. One valid signature is enough; ids that lead to no key are passed over.
        const QString id = keyId.mid(8);
        QString signingKey;
        if (id == m_trust.deviceId)
            signingKey = m_trust.deviceEd25519;
        else if (!master.isEmpty() && id == master)
            signingKey = master;
        else if (m_trust.verifiedDeviceKey)
            signingKey = m_trust.verifiedDeviceKey(id);
        if (!signingKey.isEmpty() && verifyJsonSignature(version.authData, m_trust.userId, keyId, signingKey))
            return true;
    }
    return false;
}

void KeyBackup::createVersion(std::unique_ptr<BackupKey> key,
    const std::function<QJsonObject(QJsonObject)> &signMaster, Callback<matrix::Result<QString>> done)
{
    using R = matrix::Result<QString>;
    QJsonObject authData { { u"public_key"_s, key->publicKey() } };
    // The master signature goes on first, the device's second. Matrix JSON signing leaves
    // `signatures` out of the signed bytes, so both cover the same data and neither spoils the
    // other.
    if (signMaster)
        authData = signMaster(authData);
    // A unique_ptr could not be copied from the outer lambda into the inner one; the shared holder
    // can. The key is moved out of it once, after the server has answered and the store holds the
    // key.
    auto shared = std::make_shared<std::unique_ptr<BackupKey>>(std::move(key));
    auto request = [this, shared, done](const QJsonObject &signedData) {
        const QJsonObject body { { u"algorithm"_s, QLatin1String(kAlgorithm) },
            { u"auth_data"_s, signedData } };
        m_http->post(kVersionPath, body,
            Callback<HttpResponse>(this, [this, shared, signedData, done](HttpResponse r) {
                if (!r.ok())
                    return done(R::failure(*r.error));
                const QString version = json::str(r.json, "version"_L1);
                if (version.isEmpty())
                    return done(
                        R::failure(MatrixError::local(u"The server did not name the new backup version."_s)));
                if (!m_store->saveSecret(QLatin1String(kSecretName), (*shared)->privateKey()))
                    return done(R::failure(
                        MatrixError::local(u"The backup key could not be stored on this device."_s)));
                m_key = std::move(*shared);
                // A new version starts empty: everything we hold goes there.
                m_store->markAllForBackup();
                enable({ version, QLatin1String(kAlgorithm), signedData });
                done(R { version, {} });
            }));
    };
    request(m_trust.signWithDevice ? m_trust.signWithDevice(authData) : authData);
}

void KeyBackup::checkAndEnable(Callback<matrix::Result<bool>> done)
{
    using R = matrix::Result<bool>;
    m_http->get(kVersionPath, {}, Callback<HttpResponse>(this, [this, done](HttpResponse r) {
        if (!r.ok()) {
            // No backup on the server is an answer, not an error, so the result is false. Other
            // failures are passed on and leave the active version as it was; a short network fault
            // does not turn the backup off.
            if (r.error->httpStatus == 404 || r.error->errcode == "M_NOT_FOUND"_L1) {
                disable();
                return done(R { false, {} });
            }
            return done(R::failure(*r.error));
        }
        const auto version = parseVersion(r.json);
        if (!version || !isTrusted(*version)) {
            if (version)
                qCWarning(lcCrypto) << "backup version" << version->version
                                    << "is not signed by us; not using it";
            disable();
            return done(R { false, {} });
        }
        enable(*version);
        done(R { true, {} });
    }));
}

void KeyBackup::schedule()
{
    // Nothing is scheduled while a request runs; onUploaded looks for keys that arrived meanwhile
    // once it succeeds.
    if (!m_active || m_uploading)
        return;
    // With the default limit of 200, the 200th waiting key starts the upload without waiting for
    // the timer.
    if (m_store->pendingBackupCount() >= m_maxKeys)
        return upload();
    // A running timer is not restarted, so a steady trickle of keys cannot push the upload back
    // again and again.
    if (!m_timer.isActive())
        m_timer.start();
}

void KeyBackup::flushNow()
{
    m_timer.stop();
    upload();
}

// Returns an empty object when the session cannot be unpickled or encrypted; upload takes that as
// unreadable and drops the item. Needs m_encryptor, which upload checks beforehand.
QJsonObject KeyBackup::backupData(const StoredInboundGroupSession &stored) const
{
    auto session = InboundGroupSession::unpickle(stored.pickle, m_store->pickleKey());
    if (!session.ok())
        return {};
    // Exported at the earliest index held, so a restored copy reads as much as this one. A session
    // known from message 12 on goes out with first_message_index 12.
    const quint32 first = session->firstKnownIndex();
    const QJsonObject plain { { u"algorithm"_s, QLatin1String(kMegolm) },
        { u"sender_key"_s, stored.senderKey }, { u"session_key"_s, session->exportAt(first) },
        { u"sender_claimed_keys"_s, QJsonObject { { u"ed25519"_s, stored.senderEd25519 } } },
        { u"forwarding_curve25519_key_chain"_s, QJsonArray::fromStringList(stored.forwardingChain) } };
    const QJsonObject data = m_encryptor->encrypt(plain);
    if (data.isEmpty())
        return {};
    return { { u"first_message_index"_s, qint64(first) },
        { u"forwarded_count"_s, stored.forwardingChain.size() }, { u"is_verified"_s, false },
        { u"session_data"_s, data } };
}

void KeyBackup::upload()
{
    if (!m_active || !m_encryptor || !m_encryptor->valid() || m_uploading)
        return;
    const QList<CryptoStore::BackupItem> items = m_store->pendingBackup(m_maxKeys);
    if (items.isEmpty())
        return;
    QJsonObject rooms;
    QList<CryptoStore::BackupItem> sent;
    QList<CryptoStore::BackupItem> gone;
    for (const auto &item : items) {
        const auto stored = m_store->inboundGroupSession(item.senderKey, item.sessionId);
        const QJsonObject data = stored ? backupData(*stored) : QJsonObject();
        if (data.isEmpty()) {
            gone.append(item);
            continue;
        }
        // QJsonObject values come out as copies, so the changed sessions go back into the room and
        // the room into `rooms`. Without both inserts the key would be missing from the request.
        QJsonObject room = rooms.value(stored->roomId).toObject();
        QJsonObject sessions = room.value("sessions"_L1).toObject();
        sessions.insert(item.sessionId, data);
        room.insert(u"sessions"_s, sessions);
        rooms.insert(stored->roomId, room);
        sent.append(item);
    }
    // What cannot be read never will be: it does not wait forever.
    m_store->clearPendingBackup(gone);
    if (sent.isEmpty())
        return schedule();
    m_uploading = true;
    QUrlQuery query;
    query.addQueryItem(u"version"_s, m_active->version);
    HttpRequest request = HttpRequest::json("PUT", kKeysPath, QJsonObject { { u"rooms"_s, rooms } });
    request.query = query;
    // `sent` travels with the request, as these keys stay pending until the server has accepted
    // them.
    m_http->send(
        request, Callback<HttpResponse>(this, [this, sent](HttpResponse r) { onUploaded(sent, r); }));
}

void KeyBackup::onUploaded(const QList<CryptoStore::BackupItem> &items, const HttpResponse &response)
{
    m_uploading = false;
    if (!response.ok()) {
        const MatrixError &e = *response.error;
        if (e.isCancelled())
            return;
        qCWarning(lcCrypto) << "key backup upload failed:" << e.message();
        if (e.errcode == "M_WRONG_ROOM_KEYS_VERSION"_L1 || e.httpStatus == 404) {
            // Someone replaced the backup: use the new one only if it is ours.
            disable();
            checkAndEnable(Callback<matrix::Result<bool>>(this, [](matrix::Result<bool>) {}));
            return;
        }
        m_retryMs = std::clamp(m_retryMs * 2, 2000, kMaxRetryMs);
        QTimer::singleShot(m_retryMs, this, [this] { upload(); });
        return;
    }
    m_retryMs = 0;
    m_store->clearPendingBackup(items);
    emit uploaded(int(items.size()));
    // The rest goes at once: a large backlog is not spread over seconds.
    if (m_store->pendingBackupCount() > 0)
        upload();
}

void KeyBackup::restore(Callback<matrix::Result<RestoreCount>> done)
{
    using R = matrix::Result<RestoreCount>;
    if (!m_key)
        return done(R::failure(MatrixError::local(u"This device does not hold the backup key."_s)));
    // The first caller starts the work; later ones join the list and are answered with it, so each
    // way out from here on has to end in finishRestore.
    m_restoreWaiters.push_back(std::move(done));
    if (m_restoreWaiters.size() > 1)
        return;
    m_http->get(kVersionPath, {}, Callback<HttpResponse>(this, [this](HttpResponse r) {
        if (!r.ok())
            return finishRestore(R::failure(*r.error));
        const auto version = parseVersion(r.json);
        // Compared before the download: with another key no entry would decrypt, and the caller
        // would get 0 imported keys after a long wait instead of an error.
        if (!version || version->algorithm != QLatin1String(kAlgorithm) || !m_key
            || version->publicKey() != m_key->publicKey())
            return finishRestore(
                R::failure(MatrixError::local(u"The backup key does not match the current backup."_s)));
        QUrlQuery query;
        query.addQueryItem(u"version"_s, version->version);
        HttpRequest request = HttpRequest::get(kKeysPath, query);
        request.timeoutMs = 120000;
        request.timeoutOnStall = true;
        // A large backup is megabytes of JSON: it is read on a thread of its own.
        request.expectJson = false;
        m_http->send(request, Callback<HttpResponse>(this, [this](HttpResponse keys) {
            if (!keys.ok())
                return finishRestore(R::failure(*keys.error));
            auto job = std::make_shared<Restore>();
            // The reader gets a key of its own: the one here may be replaced meanwhile.
            auto key = BackupKey::fromPrivateKey(m_key ? m_key->privateKey() : QByteArray());
            if (!key.ok())
                return finishRestore(R::failure(MatrixError::local(u"The backup key was dropped."_s)));
            std::shared_ptr<BackupKey> readerKey(std::move(*key));
            QThread *reader
                = QThread::create([job, readerKey, body = keys.body] { job->read(body, *readerKey); });
            connect(reader, &QThread::finished, reader, &QObject::deleteLater);
            // Stops the reader early when this object goes. The reader is the context object, so
            // the connection ends with it; the job is shared and stays valid for whichever side
            // finishes last.
            connect(this, &QObject::destroyed, reader, [job] { job->cancelled = true; });
            reader->start();
            restoreSlice(job);
        }));
    }));
}

void KeyBackup::finishRestore(const matrix::Result<RestoreCount> &result)
{
    // Emptied before the callbacks run, so one that calls restore again starts a new restore
    // instead of joining the finished one.
    auto waiters = std::move(m_restoreWaiters);
    m_restoreWaiters.clear();
    for (auto &done : waiters)
        done(result);
}

void KeyBackup::restoreSlice(std::shared_ptr<Restore> job)
{
    QElapsedTimer clock;
    clock.start();
    QList<std::pair<QString, QString>> imported;
    // One transaction per slice saves a commit per key. If it cannot be opened, the imports still
    // run, without a common commit.
    const bool batch = m_store->db().begin();
    for (;;) {
        std::optional<Restore::Decrypted> next;
        {
            const std::lock_guard<std::mutex> guard(job->lock);
            if (job->ready.empty())
                break;
            next = std::move(job->ready.front());
            job->ready.pop_front();
        }
        // False means that the session already held was preferred or that saving failed; either
        // way it does not count as imported.
        if (m_rooms->importBackedUp(next->meta, std::move(next->session))) {
            ++job->count.imported;
            imported.append({ next->meta.roomId, next->meta.sessionId });
        }
        // Checked after an import, so a slice that finds work moves at least one session even when
        // that one takes longer than the limit.
        if (clock.elapsed() >= kSliceMs)
            break;
    }
    if (batch)
        m_store->db().commit();
    // Emitted after the commit, so that receivers do not run inside the transaction.
    for (const auto &[roomId, sessionId] : imported)
        emit sessionRestored(roomId, sessionId);
    bool empty;
    {
        const std::lock_guard<std::mutex> guard(job->lock);
        empty = job->ready.empty();
    }
    // `done` is read before the queue is checked again, so nothing pushed before it is missed.
    const bool readerDone = job->done;
    if (!empty || !readerDone) {
        // Waiting for the reader: look again shortly rather than spin.
        QTimer::singleShot(empty ? 2 : 0, this, [this, job] { restoreSlice(job); });
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(job->lock);
        if (!job->ready.empty()) {
            QTimer::singleShot(0, this, [this, job] { restoreSlice(job); });
            return;
        }
    }
    job->count.total = job->total;
    qCInfo(lcCrypto) << "restored" << job->count.imported << "of" << job->count.total
                     << "keys from the backup";
    finishRestore(matrix::Result<RestoreCount> { job->count, {} });
}

} // namespace quillo::matrix::crypto
