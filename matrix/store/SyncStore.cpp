#include "matrix/store/SyncStore.h"

#include "core/Logging.h"
#include "matrix/events/EventReader.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

namespace quillo::matrix {

using namespace Qt::StringLiterals;

namespace {

constexpr int kSchemaVersion = 2;

const char *const kSchema = R"(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BLOB);
CREATE TABLE IF NOT EXISTS rooms (room_id TEXT PRIMARY KEY, membership TEXT, meta BLOB);
CREATE TABLE IF NOT EXISTS state (room_id TEXT, type TEXT, state_key TEXT, event_id TEXT, event BLOB,
  PRIMARY KEY (room_id, type, state_key));
CREATE TABLE IF NOT EXISTS timeline (id INTEGER PRIMARY KEY, room_id TEXT, event_id TEXT, token TEXT, event BLOB);
CREATE INDEX IF NOT EXISTS timeline_room ON timeline (room_id, id);
CREATE UNIQUE INDEX IF NOT EXISTS timeline_event ON timeline (room_id, event_id) WHERE event_id <> '';
CREATE TABLE IF NOT EXISTS receipts (room_id TEXT, type TEXT, thread TEXT, user_id TEXT, event_id TEXT, ts INTEGER,
  PRIMARY KEY (room_id, type, thread, user_id));
CREATE TABLE IF NOT EXISTS account_data (room_id TEXT, type TEXT, content BLOB, PRIMARY KEY (room_id, type));
CREATE TABLE IF NOT EXISTS outbox (txn_id TEXT PRIMARY KEY, room_id TEXT, type TEXT, content BLOB, status TEXT, created INTEGER);
CREATE TABLE IF NOT EXISTS presence (user_id TEXT PRIMARY KEY, content BLOB, received INTEGER);
)";

QByteArray compact(const LazyJsonObject &o)
{
    return o.toBytes();
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject parseObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace

QList<StoredEvent> StoredEvent::of(const QList<RoomEvent> &events)
{
    QList<StoredEvent> out;
    out.reserve(events.size());
    for (const RoomEvent &e : events)
        out.append(of(e));
    return out;
}

QString SyncStore::fileName(const QString &name)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(name)) + ".sqlite"_L1;
}

std::unique_ptr<SyncStore> SyncStore::open(const QString &folder, const QString &name, QString *error)
{
    std::unique_ptr<SyncStore> s(new SyncStore);
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = u"cannot create "_s + folder;
        return nullptr;
    }
    const QString path = QDir(folder).filePath(fileName(name));
    if (!s->m_db.open(path) || !s->init()) {
        if (error)
            *error = s->m_db.lastError();
        return nullptr;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    s->m_persistent = true;
    s->m_path = path;
    return s;
}

std::unique_ptr<SyncStore> SyncStore::openWriter() const
{
    if (!m_persistent)
        return nullptr;
    std::unique_ptr<SyncStore> s(new SyncStore);
    if (!s->m_db.open(m_path) || !s->init()) {
        qCWarning(lcStorage) << "second sync cache connection failed:" << s->m_db.lastError();
        return nullptr;
    }
    s->m_persistent = true;
    s->m_path = m_path;
    s->m_keep = m_keep;
    return s;
}

std::unique_ptr<SyncStore> SyncStore::openInMemory()
{
    std::unique_ptr<SyncStore> s(new SyncStore);
    if (!s->m_db.open(QString()) || !s->init())
        return nullptr;
    return s;
}

bool SyncStore::remove(const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(fileName(name));
    bool ok = true;
    for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s})
        if (QFile::exists(path + suffix))
            ok = QFile::remove(path + suffix) && ok;
    return ok;
}

bool SyncStore::init()
{
    // NORMAL is enough in WAL mode: a killed process loses nothing that was committed. Larger
    // pages make a batch of thousands of events far fewer writes; the size only takes on a new
    // file, so caches made before keep theirs.
    if (!m_db.exec("PRAGMA page_size=32768; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;"))
        return false;
    // Two connections share the file (the sync worker writes batches, this thread the outbox):
    // one waits for the other's transaction rather than failing.
    sqlite3_busy_timeout(m_db.handle(), 15000);
    // Closing the last connection would copy the whole log into the file and wait on the disk
    // twice; a process that just stored a first sync would spend longer on that than on the
    // sync. The log stays and is read back at the next start, and the copy happens in the
    // background as the log fills.
    sqlite3_db_config(m_db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (!m_db.exec(kSchema))
        return false;
    auto get = m_db.prepare("SELECT value FROM meta WHERE key = 'schema'");
    const bool has = get.step();
    const qint64 version = has ? get.blob(0).toLongLong() : 0;
    get.reset();
    if (has && version != kSchemaVersion) {
        // A cache from another layout is only a cache: start it over.
        qCInfo(lcStorage) << "sync cache layout changed; starting over";
        if (!clear())
            return false;
    }
    auto put = m_db.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', ?1)");
    return put.bind(1, QByteArray::number(kSchemaVersion)).exec();
}

bool SyncStore::clear()
{
    return m_db.exec("BEGIN; DELETE FROM meta; DELETE FROM rooms; DELETE FROM state; DELETE FROM timeline;"
                     " DELETE FROM receipts; DELETE FROM account_data; DELETE FROM outbox;"
                     " DELETE FROM presence; COMMIT;");
}

QString SyncStore::nextBatch()
{
    auto q = m_db.prepare("SELECT value FROM meta WHERE key = 'next_batch'");
    return q.step() ? QString::fromUtf8(q.blob(0)) : QString();
}

bool SyncStore::save(const StoredBatch &batch, const std::function<bool()> &cancelled)
{
    return begin() && writeEvents(batch.rooms, batch.keepPerRoom, cancelled) && finish(batch, cancelled);
}

bool SyncStore::begin()
{
    return m_db.exec("BEGIN");
}

void SyncStore::rollback()
{
    m_db.exec("ROLLBACK");
}

bool SyncStore::writeEvents(
    const QList<StoredRoomUpdate> &rooms, int keepPerRoom, const std::function<bool()> &cancelled)
{
    auto dropState = m_db.prepare("DELETE FROM state WHERE room_id = ?1");
    auto putState = m_db.prepare(
        "INSERT OR REPLACE INTO state (room_id, type, state_key, event_id, event) VALUES (?1, ?2, ?3, ?4, ?5)");
    auto dropTimeline = m_db.prepare("DELETE FROM timeline WHERE room_id = ?1");
    auto putEvent = m_db.prepare("INSERT OR IGNORE INTO timeline (room_id, event_id, token, event) VALUES (?1, ?2, ?3, ?4)");
    auto trim = m_db.prepare(
        "DELETE FROM timeline WHERE room_id = ?1 AND id < (SELECT id FROM timeline WHERE room_id = ?1 AND token IS NOT NULL"
        " AND id <= (SELECT id FROM timeline WHERE room_id = ?1 ORDER BY id DESC LIMIT 1 OFFSET ?2) ORDER BY id DESC LIMIT 1)");

    const int keep = keepPerRoom > 0 ? keepPerRoom : m_keep;
    bool ok = true;
    for (const StoredRoomUpdate &r : rooms) {
        if (cancelled && cancelled()) {
            rollback();
            return false;
        }
        if (r.replaceState)
            ok = dropState.bind(1, r.roomId).exec() && ok;
        auto storeState = [&](const StoredEvent &e) {
            ok = putState.bind(1, r.roomId).bind(2, e.type).bind(3, *e.stateKey).bind(4, e.eventId).bind(5, compact(e.json)).exec() && ok;
        };
        for (const StoredEvent &e : r.state)
            if (e.isState())
                storeState(e);
        if (r.resetTimeline)
            ok = dropTimeline.bind(1, r.roomId).exec() && ok;
        bool first = true;
        for (const StoredEvent &e : r.timeline) {
            if (e.isState())
                storeState(e);
            putEvent.bind(1, r.roomId).bind(2, e.eventId);
            if (first && !r.batchToken.isEmpty())
                putEvent.bind(3, r.batchToken);
            else
                putEvent.bindNull(3);
            ok = putEvent.bind(4, compact(e.json)).exec() && ok;
            first = false;
        }
        if (!r.timeline.isEmpty())
            ok = trim.bind(1, r.roomId).bind(2, qint64(keep - 1)).exec() && ok;
    }
    if (!ok) {
        qCWarning(lcStorage) << "sync cache write failed:" << m_db.lastError();
        rollback();
    }
    return ok;
}

bool SyncStore::finish(const StoredBatch &batch, const std::function<bool()> &cancelled)
{
    auto putMeta = m_db.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('next_batch', ?1)");
    // An update keeps the row (and its rowid): rooms come back in the order they were first stored.
    auto putRoom = m_db.prepare("INSERT INTO rooms (room_id, membership, meta) VALUES (?1, ?2, ?3)"
                                " ON CONFLICT (room_id) DO UPDATE SET membership = excluded.membership, meta = excluded.meta");
    auto rewriteEvent = m_db.prepare("UPDATE timeline SET event = ?3 WHERE room_id = ?1 AND event_id = ?2");
    auto rewriteState = m_db.prepare("UPDATE state SET event = ?3 WHERE room_id = ?1 AND event_id = ?2");
    auto putReceipt = m_db.prepare(
        "INSERT OR REPLACE INTO receipts (room_id, type, thread, user_id, event_id, ts) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    auto putData = m_db.prepare("INSERT OR REPLACE INTO account_data (room_id, type, content) VALUES (?1, ?2, ?3)");
    auto putPresence = m_db.prepare("INSERT OR REPLACE INTO presence (user_id, content, received) VALUES (?1, ?2, ?3)");

    bool ok = true;
    for (const StoredPresence &p : batch.presence)
        ok = putPresence.bind(1, p.userId).bind(2, compact(p.content)).bind(3, p.receivedAt).exec() && ok;
    for (const AccountDataEvent &a : batch.accountData)
        ok = putData.bind(1, QString(u""_s)).bind(2, a.type).bind(3, compact(a.content)).exec() && ok;

    for (const StoredRoomUpdate &r : batch.rooms) {
        if (cancelled && cancelled()) {
            rollback();
            return false;
        }
        ok = putRoom.bind(1, r.roomId).bind(2, r.membership).bind(3, compact(r.meta)).exec() && ok;
        for (const StoredEvent &e : r.rewritten) {
            ok = rewriteEvent.bind(1, r.roomId).bind(2, e.eventId).bind(3, compact(e.json)).exec() && ok;
            ok = rewriteState.bind(1, r.roomId).bind(2, e.eventId).bind(3, compact(e.json)).exec() && ok;
        }
        for (const Receipts::Entry &x : r.receipts)
            ok = putReceipt.bind(1, r.roomId).bind(2, x.type).bind(3, x.thread).bind(4, x.userId)
                     .bind(5, x.receipt.eventId).bind(6, x.receipt.ts).exec() && ok;
        for (const AccountDataEvent &a : r.accountData)
            ok = putData.bind(1, r.roomId).bind(2, a.type).bind(3, compact(a.content)).exec() && ok;
    }
    ok = putMeta.bind(1, batch.nextBatch.toUtf8()).exec() && ok;
    if (!ok) {
        qCWarning(lcStorage) << "sync cache write failed:" << m_db.lastError();
        rollback();
        return false;
    }
    if (!m_db.exec("COMMIT")) {
        // A failed commit leaves the transaction open; nothing of it may linger into the next.
        qCWarning(lcStorage) << "sync cache commit failed:" << m_db.lastError();
        rollback();
        return false;
    }
    return true;
}

QList<AccountDataEvent> SyncStore::load(const std::function<void(LoadedRoom &&)> &deliver)
{
    QList<LoadedRoom> rooms;
    QHash<QString, qsizetype> byId;
    auto qRooms = m_db.prepare("SELECT room_id, membership, meta FROM rooms ORDER BY rowid");
    while (qRooms.step()) {
        LoadedRoom r;
        r.roomId = qRooms.text(0);
        r.membership = qRooms.text(1);
        r.meta = parseObject(qRooms.blob(2));
        byId.insert(r.roomId, rooms.size());
        rooms.append(std::move(r));
    }
    auto find = [&](const QString &roomId) -> LoadedRoom * {
        const auto it = byId.constFind(roomId);
        return it == byId.cend() ? nullptr : &rooms[*it];
    };
    auto qReceipts = m_db.prepare("SELECT room_id, type, thread, user_id, event_id, ts FROM receipts");
    while (qReceipts.step()) {
        if (LoadedRoom *r = find(qReceipts.text(0)))
            r->receipts.append({qReceipts.text(1), qReceipts.text(2), qReceipts.text(3), {qReceipts.text(4), qReceipts.integer(5)}});
    }
    QList<AccountDataEvent> global;
    auto qData = m_db.prepare("SELECT room_id, type, content FROM account_data");
    while (qData.step()) {
        const QString roomId = qData.text(0);
        AccountDataEvent a{qData.text(1), parseObject(qData.blob(2))};
        if (roomId.isEmpty())
            global.append(std::move(a));
        else if (LoadedRoom *r = find(roomId))
            r->accountData.append(std::move(a));
    }
    for (LoadedRoom &r : rooms)
        deliver(std::move(r));
    return global;
}

EventReader &SyncStore::reader()
{
    if (!m_reader)
        m_reader = std::make_unique<EventReader>();
    return *m_reader;
}

StoredTail SyncStore::loadTail(const QString &roomId, int tail)
{
    // The newest events, plus one to tell whether there are older ones.
    EventReader &reader = this->reader();
    StoredTail out;
    if (!m_readTail.isValid())
        m_readTail = m_db.prepare("SELECT token, event FROM timeline WHERE room_id = ?1 ORDER BY id DESC LIMIT ?2");
    sqlite::Statement &q = m_readTail;
    q.bind(1, roomId).bind(2, qint64(tail) + 1);
    QList<RoomEvent> newestFirst;
    newestFirst.reserve(tail + 1);
    QString token;
    out.complete = true;
    while (q.step()) {
        if (newestFirst.size() == tail) {
            out.complete = false;
            break;
        }
        token = q.text(0);
        newestFirst.append(reader.read(q.blob(1)));
    }
    q.reset();
    if (out.complete)
        out.run.token = token;
    newestFirst.removeIf([](const RoomEvent &e) { return !e.isValid(); });
    std::reverse(newestFirst.begin(), newestFirst.end());
    out.run.events = std::move(newestFirst);
    return out;
}

QList<RoomEvent> SyncStore::loadState(const QString &roomId)
{
    EventReader &reader = this->reader();
    QList<RoomEvent> out;
    if (!m_readState.isValid())
        m_readState = m_db.prepare("SELECT event FROM state WHERE room_id = ?1 ORDER BY rowid");
    sqlite::Statement &q = m_readState;
    q.bind(1, roomId);
    while (q.step()) {
        RoomEvent e = reader.read(q.blob(0));
        if (e.isValid() && e.isState())
            out.append(std::move(e));
    }
    q.reset();
    return out;
}

TimelineRun SyncStore::loadTimeline(const QString &roomId)
{
    EventReader reader;
    TimelineRun run;
    auto q = m_db.prepare("SELECT token, event FROM timeline WHERE room_id = ?1 ORDER BY id");
    q.bind(1, roomId);
    bool first = true;
    while (q.step()) {
        if (first)
            run.token = q.text(0);
        first = false;
        RoomEvent e = reader.read(q.blob(1));
        if (e.isValid())
            run.events.append(std::move(e));
    }
    return run;
}

QList<StoredPresence> SyncStore::loadPresence()
{
    QList<StoredPresence> out;
    auto q = m_db.prepare("SELECT user_id, content, received FROM presence");
    while (q.step())
        out.append({q.text(0), parseObject(q.blob(1)), q.integer(2)});
    return out;
}

bool SyncStore::saveOutgoing(const OutgoingEvent &e)
{
    auto q = m_db.prepare("INSERT OR REPLACE INTO outbox (txn_id, room_id, type, content, status, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    return q.bind(1, e.txnId).bind(2, e.roomId).bind(3, e.type).bind(4, compact(e.content)).bind(5, e.status).bind(6, e.createdTs).exec();
}

bool SyncStore::removeOutgoing(const QString &txnId)
{
    auto q = m_db.prepare("DELETE FROM outbox WHERE txn_id = ?1");
    return q.bind(1, txnId).exec();
}

QList<OutgoingEvent> SyncStore::loadOutgoing()
{
    QList<OutgoingEvent> out;
    auto q = m_db.prepare("SELECT txn_id, room_id, type, content, status, created FROM outbox ORDER BY created, rowid");
    while (q.step())
        out.append({q.text(0), q.text(1), q.text(2), parseObject(q.blob(3)), q.text(4), q.integer(5)});
    return out;
}

} // namespace quillo::matrix
