/*
 * Connects one account's sync loop, rooms, send queue and cache worker, which share a single HTTP
 * client and the rooms kept in memory. A start first restores the send queue and makes sure the
 * server's abilities have been asked for, because the sync filter is built from them, and then
 * runs the loop from the stored batch token. Each batch comes back through the loop's handler,
 * while events that need a key pass through a decrypt function bound to the current encryption
 * seam. The two free functions at the end turn a room's summary and counts into JSON for the cache
 * and back.
 */
#include "matrix/Client.h"

#include "core/Logging.h"
#include "matrix/http/Json.h"
#include "matrix/sync/SyncFilter.h"

#include <QDateTime>

namespace quillo::matrix {

using namespace Qt::StringLiterals;

// The worker and the batch token are both taken from m_store, so m_store must be declared before
// them in the class: members are initialised in declaration order, whatever order is written here.
Client::Client(const ClientConfig &config, std::unique_ptr<SyncStore> store, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_store(std::move(store))
    , m_worker(std::make_unique<SyncWorker>(m_store->openWriter(), m_store.get()))
    , m_since(m_store->nextBatch())
    , m_http(new HttpClient(config.homeserver, this))
{
    m_http->setAccessToken(config.accessToken);
    m_loop = new SyncLoop(
        *m_http, *m_worker, [this](SyncResponse &&batch) { return applySync(std::move(batch)); }, this);
    // Nothing is known about the server yet, so this filter fits the default ServerSupport;
    // setServerSupport replaces it.
    m_loop->setFilter(syncFilter(config.timelineLimit, m_support));
    m_queue = new SendQueue(*m_http, m_store.get(), this);
    m_queue->setEncryption(nullptr, [this](const QString &roomId) { return roomIsEncrypted(roomId); });
    connect(m_loop, &SyncLoop::stateChanged, this, &Client::syncStateChanged);
    connect(m_loop, &SyncLoop::failed, this, &Client::syncFailed);
    connect(m_loop, &SyncLoop::stateChanged, this, [this](const QString &state) {
        // /versions could not be read at start: ask again once the server answers.
        if (!m_support.known && (state == "PREPARED"_L1 || state == "SYNCING"_L1))
            readServerSupport();
    });
    connect(m_queue, &SendQueue::echoChanged, this, [this](const QString &roomId, const QString &txnId) {
        // The send answer may come after the sync already brought the event.
        const LocalEcho *e = m_queue->find(txnId);
        const Room *r = room(roomId);
        // An echo has an event id to look up once it is "sent". If the timeline already holds that
        // event, the echo is settled as arrived and this change is not passed on.
        if (e && r && e->status == "sent"_L1 && r->timeline().find(e->eventId)) {
            m_queue->remoteEcho(roomId, txnId, e->eventId);
            return;
        }
        emit echoChanged(roomId, txnId);
    });
    connect(m_http, &HttpClient::sessionEnded, this, [this] {
        // The sync stops by itself at its next refused request, keeping the server's answer.
        m_queue->stop();
        emit sessionEnded();
    });
}

// The loop holds a reference to the worker and is deleted only in the QObject destructor, after
// the members. It must therefore be stopped before the worker is reset.
Client::~Client()
{
    // Nothing may answer into a half-destroyed client.
    m_loop->disconnect(this);
    m_queue->disconnect(this);
    m_loop->stop();
    m_queue->stop();
    m_http->cancelAll();
    // What was handed to the worker is written before the cache closes.
    m_worker.reset();
}

// The seam is not owned, and null detaches encryption. Dropping the old connections first keeps a
// replaced seam from delivering keys here, and keeps a repeated call with the same seam from
// handling each key twice. Rooms may exist before the seam does, so joined encrypted ones are
// handed over now.
void Client::setEncryption(EncryptionSeam *seam)
{
    if (m_seam)
        m_seam->disconnect(this);
    m_seam = seam;
    m_queue->setEncryption(seam, [this](const QString &roomId) { return roomIsEncrypted(roomId); });
    if (seam) {
        connect(seam, &EncryptionSeam::roomKeyReceived, this, &Client::onRoomKey);
        for (const auto &r : std::as_const(m_rooms))
            if (r->isEncrypted() && r->membership() == "join"_L1)
                shareMembers(*r);
    }
}

void Client::setServerSupport(const ServerSupport &support)
{
    m_support = support;
    m_loop->setFilter(syncFilter(m_config.timelineLimit, m_support));
    emit serverSupportChanged();
}

// One request at a time: a startSync() during a read only sets m_startAfterSupport, and the
// pending answer starts the loop, whether it succeeded or failed. A cancelled request starts
// nothing.
void Client::readServerSupport()
{
    if (m_readingSupport)
        return;
    m_readingSupport = true;
    fetchServerSupport(*m_http, Callback<Result<ServerSupport>>(this, [this](Result<ServerSupport> r) {
        m_readingSupport = false;
        if (r.ok())
            setServerSupport(r.value);
        else if (r.error->isCancelled())
            return; // stopped meanwhile
        else
            qCWarning(lcSync) << "could not read the server's versions; using the oldest forms:" << r.error->message();
        // Without an answer the sync starts anyway, with the oldest forms.
        if (m_startAfterSupport) {
            // Cleared before starting, because a failed read is repeated once the loop reports
            // SYNCING, and that later answer must not start the loop a second time.
            m_startAfterSupport = false;
            m_loop->start(m_since);
        }
    }));
}

void Client::startSync()
{
    m_queue->restore();
    // The filter depends on what the server speaks: an older one refuses newer fields. After a
    // refusal the server may have changed (an upgrade or a downgrade): ask again.
    if (m_support.known && !m_loop->failure()) {
        m_loop->start(m_since);
        return;
    }
    m_startAfterSupport = true;
    readServerSupport();
}

void Client::stop()
{
    // Cleared first, so that a /versions answer still on its way cannot start the loop again after
    // the stop.
    m_startAfterSupport = false;
    // Batches the rooms in memory already hold are written first: a start soon after (a one-shot
    // driver command) would otherwise ask the server again, and may get its cached old answer.
    // Nothing is written once this returns.
    m_worker->drain();
    m_worker->halt();
    m_loop->stop();
    m_queue->stop();
    m_http->cancelAll();
}

std::optional<bool> Client::roomIsEncrypted(const QString &roomId) const
{
    // A room the sync has not brought yet (made a moment ago) may well be encrypted.
    const Room *r = room(roomId);
    if (!r)
        return std::nullopt;
    return r->isEncrypted();
}

// The pointer is borrowed from the shared_ptr in m_rooms; callers must not delete it, and must
// expect null for an unknown id.
Room *Client::room(const QString &roomId) const
{
    const auto it = m_rooms.constFind(roomId);
    return it == m_rooms.cend() ? nullptr : it->get();
}

// QHash has no stable order, so the order comes from m_roomOrder. ensureRoom adds to both
// together, which is why each id here finds its room.
QList<Room *> Client::rooms() const
{
    QList<Room *> out;
    out.reserve(m_rooms.size());
    for (const QString &id : m_roomOrder)
        out.append(m_rooms.value(id).get());
    return out;
}

void Client::setAccountData(const QString &type, const QJsonObject &content)
{
    m_accountData.insert(type, content);
    emit accountDataChanged(type);
}

// Content and arrival time are both stored before the signal, so a handler that works out an age
// reads a matching pair.
void Client::notePresence(const QString &userId, const QJsonObject &content)
{
    m_presence.insert(userId, content);
    m_presenceAt.insert(userId, QDateTime::currentMSecsSinceEpoch());
    emit presenceChanged(userId);
}

// The content maps a user id to a list of room ids. The set folds repeats: {"@a": ["!1", "!2"],
// "@b": ["!2"]} gives !1 and !2. Values that are not arrays are skipped.
QSet<QString> Client::directRoomIds() const
{
    QSet<QString> ids;
    const QJsonObject direct = m_accountData.value(u"m.direct"_s);
    for (auto it = direct.begin(); it != direct.end(); ++it)
        if (it.value().isArray())
            for (const QString &id : json::strings(it.value().toArray()))
                ids.insert(id);
    return ids;
}

// `created` is written unconditionally, so it must not be null. The returned reference stays valid
// when the hash grows, because the Room itself lives on the heap behind a shared_ptr.
Room &Client::ensureRoom(const QString &roomId, bool *created)
{
    auto it = m_rooms.find(roomId);
    *created = it == m_rooms.end();
    if (*created) {
        it = m_rooms.insert(roomId, std::make_shared<Room>(roomId, m_config.userId));
        m_roomOrder.append(roomId);
        // Told from inside a read of the room: report once that read is over.
        (*it)->setLateDecryptionListener([this, roomId](const QStringList &ids) {
            // With this client as the context object, Qt drops the queued call if the client is
            // destroyed first.
            QMetaObject::invokeMethod(this, [this, roomId, ids] { emit eventsDecrypted(roomId, ids); }, Qt::QueuedConnection);
        });
    }
    return **it;
}

// Without a seam the result is an empty function. The returned one checks m_seam again on each
// run, since the QPointer may have become null since it was made.
Room::Decrypt Client::decryptor(const QString &roomId)
{
    if (!m_seam)
        return {};
    return [this, roomId](RoomEvent &e) {
        if (!m_seam)
            return;
        const DecryptionResult r = m_seam->decrypt(roomId, e.json);
        if (r.ok) {
            e.setDecrypted(r.type, r.content);
            e.senderKey = r.senderKey;
            e.senderTrust = r.trust;
        } else {
            e.decryptionFailure = r.failure.isEmpty() ? u"unable to decrypt"_s : r.failure;
            // An empty session id in the result leaves the one the event already has.
            if (!r.sessionId.isEmpty())
                e.megolmSessionId = r.sessionId;
        }
    };
}

// `settings` is a copy, so adding the visibility does not alter the room's state. The key is left
// out when the room has no visibility event, rather than filled with a guess.
void Client::shareMembers(Room &room)
{
    if (!m_seam)
        return;
    // The engine decides from the history visibility whether invited members get the keys.
    QJsonObject settings = room.state().content(u"m.room.encryption"_s);
    const QJsonValue visibility = room.state().content(u"m.room.history_visibility"_s).value("history_visibility"_L1);
    if (visibility.isString())
        settings.insert(u"history_visibility"_s, visibility);
    m_seam->setRoomEncryption(room.id(), settings);
    m_seam->setRoomMembers(room.id(), room.state().members(u"join"_s), room.state().members(u"invite"_s));
}

// Retries only the events waiting for this session, and signals only if some of them could now be
// read.
void Client::onRoomKey(const QString &roomId, const QString &sessionId)
{
    Room *r = room(roomId);
    if (!r)
        return;
    const QStringList ids = r->retryDecryption(sessionId, decryptor(roomId));
    if (!ids.isEmpty())
        emit eventsDecrypted(roomId, ids);
}

QString Client::send(const QString &roomId, const QString &type, const QJsonObject &content)
{
    return m_queue->enqueue(roomId, type, content);
}

// `done` runs before this method returns when the room is unknown or there is nothing older to ask
// for; otherwise it runs with the answer. The limit is clamped, so 0 asks for 1 event and 5000 for
// 1000.
void Client::paginateBack(const QString &roomId, int limit, Callback<Result<int>> done)
{
    Room *r = room(roomId);
    if (!r) {
        done(Result<int>::failure(MatrixError::local(u"Unknown room"_s)));
        return;
    }
    if (r->timeline().atStart() || r->timeline().prevBatch().isEmpty()) {
        done(Result<int>{0, {}});
        return;
    }
    QUrlQuery q;
    q.addQueryItem(u"dir"_s, u"b"_s);
    q.addQueryItem(u"from"_s, r->timeline().prevBatch());
    q.addQueryItem(u"limit"_s, QString::number(qBound(1, limit, 1000)));
    // Kept to recognise a stale answer: if this is "t5" and a gap has since set the token to "t9",
    // the chunk would leave a hole, so it is dropped and 0 is reported. A count of 0 thus does not
    // prove that the start was reached.
    const QString from = r->timeline().prevBatch();
    m_http->get(path({u"_matrix"_s, u"client"_s, u"v3"_s, u"rooms"_s, roomId, u"messages"_s}), q,
                Callback<HttpResponse>(this, [this, roomId, from, done](HttpResponse resp) {
                    Room *room = this->room(roomId);
                    if (!resp.ok()) {
                        done(Result<int>::failure(*resp.error));
                        return;
                    }
                    // The timeline moved on (a gap reset it) while we asked: the answer no longer fits.
                    if (!room || room->timeline().prevBatch() != from) {
                        done(Result<int>{0, {}});
                        return;
                    }
                    QList<RoomEvent> chunk = parseEvents(json::arr(resp.json, "chunk"_L1));
                    // These member events describe an older point in the room, so they only fill
                    // in users with no known membership and never overwrite a newer one. isState()
                    // is tested before the state key is dereferenced.
                    for (const RoomEvent &s : parseEvents(json::arr(resp.json, "state"_L1)))
                        if (s.isState() && s.type == "m.room.member"_L1 && room->state().membership(*s.stateKey).isEmpty())
                            room->state().apply(s);
                    // The count comes from what addHistory returns, not from the chunk's size.
                    // Listeners of historyAdded hear of it before the caller's callback.
                    const QList<RoomEvent> added = room->addHistory(std::move(chunk), json::str(resp.json, "end"_L1), decryptor(roomId));
                    emit historyAdded(roomId, int(added.size()));
                    done(Result<int>{int(added.size()), {}});
                }));
}

// Unset summary fields are left out instead of written as 0, so applyRoomMeta can tell "not known"
// from "none". A thread is stored as a pair, notifications first: 3 unread with 1 highlight
// becomes [3, 1].
QJsonObject roomMeta(const Room &room)
{
    QJsonObject meta;
    const RoomSummary &s = room.summary();
    if (s.heroes)
        meta.insert("heroes"_L1, QJsonArray::fromStringList(*s.heroes));
    if (s.joinedCount)
        meta.insert("joined"_L1, *s.joinedCount);
    if (s.invitedCount)
        meta.insert("invited"_L1, *s.invitedCount);
    // A cached start lists rooms from these alone, without reading their state back.
    meta.insert("name"_L1, room.displayName());
    meta.insert("e"_L1, room.isEncrypted());
    meta.insert("n"_L1, room.unread().notificationCount);
    meta.insert("h"_L1, room.unread().highlightCount);
    QJsonObject threads;
    for (auto it = room.threadUnread().cbegin(); it != room.threadUnread().cend(); ++it)
        threads.insert(it.key(), QJsonArray{it->notificationCount, it->highlightCount});
    if (!threads.isEmpty())
        meta.insert("threads"_L1, threads);
    return meta;
}

// The reverse of roomMeta, and the keys and the pair order must match it. Missing or mistyped
// summary fields stay unset.
void applyRoomMeta(Room &room, const QJsonObject &meta)
{
    RoomSummary s;
    if (const QJsonValue h = meta.value("heroes"_L1); h.isArray())
        s.heroes = json::strings(h.toArray());
    if (auto n = json::integer(meta, "joined"_L1))
        s.joinedCount = int(*n);
    if (auto n = json::integer(meta, "invited"_L1))
        s.invitedCount = int(*n);
    room.setSummary(s);
    const QJsonValue name = meta.value("name"_L1);
    const QJsonValue encrypted = meta.value("e"_L1);
    // Passing nullopt keeps a missing fact apart from a real empty name or a real "not encrypted".
    room.setCachedFacts(name.isString() ? std::optional<QString>(name.toString()) : std::nullopt,
                        encrypted.isBool() ? std::optional<bool>(encrypted.toBool()) : std::nullopt);
    QHash<QString, UnreadCounts> threads;
    const QJsonObject t = json::obj(meta, "threads"_L1);
    for (auto it = t.begin(); it != t.end(); ++it) {
        const QJsonArray a = it.value().toArray();
        // A position beyond the array's end reads as undefined and converts to 0, so [3] gives 3
        // notifications and 0 highlights.
        threads.insert(it.key(), {a.at(0).toInt(), a.at(1).toInt()});
    }
    room.setUnread({int(json::integerOr(meta, "n"_L1, 0)), int(json::integerOr(meta, "h"_L1, 0))}, threads);
}

} // namespace quillo::matrix
