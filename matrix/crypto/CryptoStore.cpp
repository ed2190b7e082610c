/*
 * Keeps the encryption state of one user's device in two SQLite files. The meta file ties the
 * store to an owner and a pickle key, and the data file holds accounts, sessions, devices and
 * settings. CryptoStoreLocation derives the file names, and open checks ownership and key before
 * it touches the data tables, so a returned store has passed both. The other methods mostly run
 * one prepared statement each and map columns by position. Pickles go in and out as opaque blobs.
 * Saving an inbound group session also feeds a backup queue, which the caller reads and then
 * clears.
 */
#include "matrix/crypto/CryptoStore.h"

#include "matrix/crypto/Secure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace quillo::matrix::crypto {
namespace {

// Written to the meta table when a new store records its owner.
constexpr int kSchemaVersion = 1;

// A prefix comes from stored session data: it may name a file, never a path.
QString safeFileName(const QString &name)
{
    QString out;
    // Everything outside letters, digits, hyphen and underscore becomes a percent sign and
    // lowercase hex: "a/b" gives "a%2fb" and ".." gives "%2e%2e". A literal percent sign becomes
    // "%25".
    for (const QChar c : name) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
            || c == QLatin1Char('_'))
            out.append(c);
        else
            out.append(QString::fromLatin1(QByteArray(1, '%') + QString(c).toUtf8().toHex()));
    }
    // A lone "%" stands for the empty name; it cannot clash with an escape, which has hex digits
    // after the sign.
    return out.isEmpty() ? QStringLiteral("%") : out;
}

// A folder the store creates is the user's alone; an existing one is left as it is.
bool createPrivateFolder(const QString &path)
{
    const QDir dir(path);
    if (dir.exists())
        return true;
    // Missing parents are made with default permissions; only the last folder gets the owner-only
    // mode.
    if (!QDir().mkpath(QFileInfo(dir.absolutePath()).path()))
        return false;
    // mkdir fails on an existing folder, so the second test accepts one that appeared since the
    // check above.
    return QDir().mkdir(dir.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || dir.exists();
}

// An HMAC of a fixed label under the pickle key lets open recognise a wrong key without storing
// the key or trying a pickle. Changing the label would make existing stores refuse their own key.
QString keyCheck(const QByteArray &pickleKey)
{
    return toBase64(hmacSha256(pickleKey, "quillo crypto store key check"));
}

QByteArray toJson(const QStringList &list)
{
    return QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
}

// Invalid JSON or a non-array gives an empty list, and entries that are not strings are skipped.
QStringList fromJsonList(const QByteArray &json)
{
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        if (v.isString())
            out.append(v.toString());
    return out;
}

// Runs on every open, hence the IF NOT EXISTS clauses. They also mean that an existing table keeps
// its columns, so editing a definition here affects new stores only. The CHECK on account limits
// it to a single row. In backup_pending, seq gives the queue order and the UNIQUE pair keeps a
// session from being queued twice.
const char *kSchema = R"(
CREATE TABLE IF NOT EXISTS account (id INTEGER PRIMARY KEY CHECK (id = 1), pickle BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS olm_sessions (
  session_id TEXT PRIMARY KEY, sender_key TEXT NOT NULL, pickle BLOB NOT NULL,
  created_ms INTEGER NOT NULL, last_used_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS olm_sessions_by_key ON olm_sessions (sender_key);
CREATE TABLE IF NOT EXISTS inbound_group_sessions (
  sender_key TEXT NOT NULL, session_id TEXT NOT NULL, room_id TEXT NOT NULL,
  sender_ed25519 TEXT NOT NULL, forwarding_chain BLOB NOT NULL, authenticated INTEGER NOT NULL,
  pickle BLOB NOT NULL, PRIMARY KEY (sender_key, session_id));
CREATE INDEX IF NOT EXISTS inbound_by_session ON inbound_group_sessions (session_id);
CREATE TABLE IF NOT EXISTS outbound_group_sessions (
  room_id TEXT PRIMARY KEY, pickle BLOB NOT NULL, created_ms INTEGER NOT NULL,
  message_count INTEGER NOT NULL, shared_with BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS message_indexes (
  session_id TEXT NOT NULL, message_index INTEGER NOT NULL, event_id TEXT NOT NULL,
  ts INTEGER NOT NULL, PRIMARY KEY (session_id, message_index));
CREATE TABLE IF NOT EXISTS devices (
  user_id TEXT NOT NULL, device_id TEXT NOT NULL, curve25519 TEXT NOT NULL, ed25519 TEXT NOT NULL,
  keys BLOB NOT NULL, PRIMARY KEY (user_id, device_id));
CREATE INDEX IF NOT EXISTS devices_by_curve ON devices (curve25519);
CREATE TABLE IF NOT EXISTS users (
  user_id TEXT PRIMARY KEY, outdated INTEGER NOT NULL, master_key TEXT NOT NULL,
  pinned_master_key TEXT NOT NULL, needs_approval INTEGER NOT NULL);
DROP TABLE IF EXISTS withheld;
CREATE TABLE IF NOT EXISTS withheld_sessions (
  room_id TEXT NOT NULL, sender_key TEXT NOT NULL, session_id TEXT NOT NULL, code TEXT NOT NULL,
  PRIMARY KEY (room_id, sender_key, session_id));
CREATE TABLE IF NOT EXISTS device_pins (
  user_id TEXT NOT NULL, device_id TEXT NOT NULL, ed25519 TEXT NOT NULL, curve25519 TEXT NOT NULL,
  PRIMARY KEY (user_id, device_id));
CREATE INDEX IF NOT EXISTS device_pins_by_curve ON device_pins (curve25519);
CREATE TABLE IF NOT EXISTS cross_signing_keys (
  user_id TEXT NOT NULL, usage TEXT NOT NULL, key BLOB NOT NULL, PRIMARY KEY (user_id, usage));
CREATE TABLE IF NOT EXISTS identity_pins (user_id TEXT PRIMARY KEY, master_key TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS verified_identities (user_id TEXT PRIMARY KEY, master_key TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS key_requests (
  request_id TEXT PRIMARY KEY, room_id TEXT NOT NULL, sender_key TEXT NOT NULL,
  session_id TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS key_requests_by_session ON key_requests (room_id, sender_key, session_id);
CREATE TABLE IF NOT EXISTS rooms (room_id TEXT PRIMARY KEY, settings BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sealed_secrets (name TEXT PRIMARY KEY, sealed BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS verified_devices (
  user_id TEXT NOT NULL, device_id TEXT NOT NULL, ed25519 TEXT NOT NULL,
  PRIMARY KEY (user_id, device_id));
CREATE TABLE IF NOT EXISTS backup_pending (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, sender_key TEXT NOT NULL, session_id TEXT NOT NULL,
  UNIQUE (sender_key, session_id));
)";

} // namespace

// An empty prefix leaves the default name in place.
CryptoStoreLocation CryptoStoreLocation::of(const QString &directory, const QString &cryptoPrefix)
{
    CryptoStoreLocation location;
    location.directory = directory;
    if (!cryptoPrefix.isEmpty())
        location.name = cryptoPrefix;
    return location;
}

// Prefix "abc" gives "abc.crypto.sqlite" here and "abc.crypto-meta.sqlite" for metaPath. Changing
// either suffix would leave existing stores unfound, and open would start new, empty ones.
QString CryptoStoreLocation::dataPath() const
{
    return QDir(directory).filePath(safeFileName(name) + QStringLiteral(".crypto.sqlite"));
}

QString CryptoStoreLocation::metaPath() const
{
    return QDir(directory).filePath(safeFileName(name) + QStringLiteral(".crypto-meta.sqlite"));
}

QStringList CryptoStoreLocation::existingFiles() const
{
    const QString stem = safeFileName(name);
    QStringList out;
    const QStringList files = QDir(directory).entryList(QDir::Files);
    for (const QString &file : files) {
        if (file.startsWith(stem) && file.contains(QLatin1String(".crypto")))
            out.append(file);
    }
    return out;
}

// Returns the names that were really deleted; a file that could not be removed is simply absent
// from the list. Close the store first, since an open connection can block deletion on Windows or
// carry on with unlinked files elsewhere.
QStringList CryptoStoreLocation::remove() const
{
    QStringList removed;
    QStringList files = existingFiles();
    // When the folder cannot be listed, the two standard files and their journals.
    if (files.isEmpty()) {
        // Two paths with three suffixes give six candidates, cut down to bare names because the
        // loop below adds the directory again.
        for (const QString &path : { dataPath(), metaPath() })
            for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
                files.append(QFileInfo(path + suffix).fileName());
    }
    for (const QString &file : files) {
        if (QFile::remove(QDir(directory).filePath(file)))
            removed.append(file);
    }
    return removed;
}

CryptoStore::~CryptoStore()
{
    wipe(m_pickleKey);
}

// The checks run from cheap to costly, and each failure returns a message instead of a store. A
// failure after the file step leaves the created files on disk, and a later call picks them up as
// existing ones.
Result<std::unique_ptr<CryptoStore>> CryptoStore::open(const CryptoStoreLocation &location,
    const QString &userId, const QString &deviceId, const QByteArray &pickleKey)
{
    using R = Result<std::unique_ptr<CryptoStore>>;
    if (userId.isEmpty() || deviceId.isEmpty())
        return R::failure(QStringLiteral("crypto store needs a user and a device id"));
    if (pickleKey.size() < 32)
        return R::failure(QStringLiteral("crypto store key is too short"));
    if (!createPrivateFolder(location.directory))
        return R::failure(QStringLiteral("crypto store folder cannot be created: ") + location.directory);
    // The files exist owner-only before SQLite opens them; it gives its journals the same mode.
    for (const QString &path : { location.metaPath(), location.dataPath() }) {
        // NewOnly makes creation fail rather than truncate a database that turned up after the
        // exists check. The empty file is fine for SQLite, which treats zero length as a new
        // database.
        QFile file(path);
        if (!file.exists()
            && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            return R::failure(QStringLiteral("crypto store cannot be created: ") + file.errorString());
    }
    std::unique_ptr<CryptoStore> store(new CryptoStore);
    store->m_pickleKey = pickleKey;
    // Assigning a QByteArray shares its buffer. Detaching gives the store a copy of its own, so
    // that the wipe in the destructor acts on that copy and not on the caller's key.
    store->m_pickleKey.detach();
    store->m_userId = userId;
    store->m_deviceId = deviceId;
    // Metadata is opened first, and if that fails the data file is not tried.
    if (!store->m_meta.open(location.metaPath()) || !store->m_data.open(location.dataPath()))
        return R::failure(QStringLiteral("crypto store cannot be opened: ") + store->m_meta.lastError()
            + store->m_data.lastError());
    // Files that existed before this call may have wider permissions, so the mode is set again, on
    // the journals too where they exist.
    for (const QString &path : { location.metaPath(), location.dataPath() })
        for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            if (QFile::exists(path + suffix))
                QFile::setPermissions(path + suffix, QFile::ReadOwner | QFile::WriteOwner);

    if (!store->m_meta.exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"))
        return R::failure(QStringLiteral("crypto store metadata unreadable"));
    QHash<QString, QString> meta;
    {
        // The block ends the SELECT statement's lifetime before the inserts below write to the
        // same table.
        SqliteDb::Statement q(store->m_meta, "SELECT key, value FROM meta");
        while (q.step())
            meta.insert(q.text(0), q.text(1));
    }
    // User and device are compared as one string, so a change in either makes the store count as
    // someone else's.
    const QString owner = userId + QLatin1Char('|') + deviceId;
    // A store with an owner row must match on owner and then on key. One without is new and is
    // claimed for this owner and key, which every later open must then present.
    if (meta.contains(QStringLiteral("owner"))) {
        if (meta.value(QStringLiteral("owner")) != owner)
            return R::failure(
                QStringLiteral("the account in the store doesn't match the account in the constructor"));
        if (meta.value(QStringLiteral("key_check")) != keyCheck(pickleKey))
            return R::failure(QStringLiteral("the account in the store cannot be read with this key"));
    } else {
        for (const auto &[k, v] : { std::pair { QStringLiteral("owner"), owner },
                 std::pair { QStringLiteral("key_check"), keyCheck(pickleKey) },
                 std::pair { QStringLiteral("schema"), QString::number(kSchemaVersion) } }) {
            SqliteDb::Statement row(store->m_meta, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
            if (!row.bind(1, k).bind(2, v).exec())
                return R::failure(QStringLiteral("crypto store metadata cannot be written"));
        }
    }
    // Comes last so that a store with the wrong owner or key is turned away before its data tables
    // are created or changed.
    if (!store->createSchema())
        return R::failure(
            QStringLiteral("crypto store schema cannot be created: ") + store->m_data.lastError());
    return R(std::move(store));
}

bool CryptoStore::createSchema()
{
    return m_data.exec(kSchema);
}

// An empty array means that no account has been saved yet.
QByteArray CryptoStore::accountPickle()
{
    SqliteDb::Statement q(m_data, "SELECT pickle FROM account WHERE id = 1");
    return q.step() ? q.blob(0) : QByteArray();
}

// The id is fixed at 1, so each save replaces the previous pickle. A pickle is a snapshot: newly
// generated or removed one-time keys persist only once the account is pickled and saved again.
bool CryptoStore::saveAccount(const QByteArray &pickle)
{
    return SqliteDb::Statement(m_data, "INSERT OR REPLACE INTO account (id, pickle) VALUES (1, ?)")
        .bind(1, pickle)
        .exec();
}

// The most recently used session comes first, and the session id breaks ties so that the order is
// stable.
QList<StoredOlmSession> CryptoStore::olmSessions(const QString &senderKey)
{
    QList<StoredOlmSession> out;
    SqliteDb::Statement q(m_data,
        "SELECT session_id, sender_key, pickle, created_ms, last_used_ms FROM "
        "olm_sessions WHERE sender_key = ? ORDER BY last_used_ms DESC, session_id");
    q.bind(1, senderKey);
    while (q.step())
        out.append({ q.text(0), q.text(1), q.blob(2), q.integer(3), q.integer(4) });
    return out;
}

// Replaces the whole row for a known session id, so an update has to pass the original createdMs
// back in.
bool CryptoStore::saveOlmSession(const StoredOlmSession &s)
{
    return SqliteDb::Statement(m_data,
        "INSERT OR REPLACE INTO olm_sessions (session_id, sender_key, "
        "pickle, created_ms, last_used_ms) VALUES (?, ?, ?, ?, ?)")
        .bind(1, s.sessionId)
        .bind(2, s.senderKey)
        .bind(3, s.pickle)
        .bind(4, s.createdMs)
        .bind(5, s.lastUsedMs)
        .exec();
}

namespace {
// Relies on the column order shared by the two SELECTs below, which differs from the order in the
// INSERT. Adding or moving a column means changing all three together.
StoredInboundGroupSession readInbound(const SqliteDb::Statement &q)
{
    return { q.text(0), q.text(1), q.text(2), q.text(3), fromJsonList(q.blob(4)), q.integer(5) != 0,
        q.blob(6) };
}
} // namespace

// Sender key and session id form the primary key, so at most one row matches.
std::optional<StoredInboundGroupSession> CryptoStore::inboundGroupSession(
    const QString &senderKey, const QString &sessionId)
{
    SqliteDb::Statement q(m_data,
        "SELECT room_id, session_id, sender_key, sender_ed25519, "
        "forwarding_chain, authenticated, pickle FROM inbound_group_sessions "
        "WHERE sender_key = ? AND session_id = ?");
    q.bind(1, senderKey).bind(2, sessionId);
    if (!q.step())
        return std::nullopt;
    return readInbound(q);
}

// For callers without a sender key. The same session id may be stored under several sender keys;
// authenticated is 1 or 0 and sorts descending, so an authenticated row wins over an
// unauthenticated one.
std::optional<StoredInboundGroupSession> CryptoStore::inboundGroupSession(const QString &sessionId)
{
    SqliteDb::Statement q(m_data,
        "SELECT room_id, session_id, sender_key, sender_ed25519, "
        "forwarding_chain, authenticated, pickle FROM inbound_group_sessions "
        "WHERE session_id = ? ORDER BY authenticated DESC LIMIT 1");
    q.bind(1, sessionId);
    if (!q.step())
        return std::nullopt;
    return readInbound(q);
}

// Stores the session and, unless it came from the backup itself, queues it for upload. Without the
// fromBackup exception, restoring a backup would queue every restored session to be uploaded
// again.
bool CryptoStore::saveInboundGroupSession(const StoredInboundGroupSession &s, bool fromBackup)
{
    const bool saved = SqliteDb::Statement(m_data,
        "INSERT OR REPLACE INTO inbound_group_sessions (sender_key, "
        "session_id, room_id, sender_ed25519, forwarding_chain, "
        "authenticated, pickle) VALUES (?, ?, ?, ?, ?, ?, ?)")
                           .bind(1, s.senderKey)
                           .bind(2, s.sessionId)
                           .bind(3, s.roomId)
                           .bind(4, s.senderEd25519)
                           .bind(5, toJson(s.forwardingChain))
                           .bind(6, qint64(s.authenticated))
                           .bind(7, s.pickle)
                           .exec();
    if (!saved || fromBackup)
        return saved;
    // IGNORE keeps a session that is already waiting at its place in the queue. One that was
    // cleared earlier is queued afresh when saved again.
    SqliteDb::Statement(m_data, "INSERT OR IGNORE INTO backup_pending (sender_key, session_id) VALUES (?, ?)")
        .bind(1, s.senderKey)
        .bind(2, s.sessionId)
        .exec();
    // Called directly, within the save and after the insert, so a callback that reads
    // pendingBackup can find the new entry.
    if (m_backupPending)
        m_backupPending();
    return true;
}

int CryptoStore::inboundGroupSessionCount()
{
    SqliteDb::Statement q(m_data, "SELECT COUNT(*) FROM inbound_group_sessions");
    return q.step() ? int(q.integer(0)) : 0;
}

// Returns the oldest entries first and leaves them queued, so calling it again without
// clearPendingBackup gives the same items. SQLite reads a negative limit as no limit.
QList<CryptoStore::BackupItem> CryptoStore::pendingBackup(int limit)
{
    QList<BackupItem> out;
    SqliteDb::Statement q(m_data, "SELECT sender_key, session_id FROM backup_pending ORDER BY seq LIMIT ?");
    q.bind(1, qint64(limit));
    while (q.step())
        out.append({ q.text(0), q.text(1) });
    return out;
}

int CryptoStore::pendingBackupCount()
{
    SqliteDb::Statement q(m_data, "SELECT COUNT(*) FROM backup_pending");
    return q.step() ? int(q.integer(0)) : 0;
}

// Meant to follow a successful upload of these items. Clearing them earlier would lose track of
// sessions if the upload then failed.
void CryptoStore::clearPendingBackup(const QList<BackupItem> &items)
{
    // SQLite refuses to begin a transaction inside another. In that case the deletes still run,
    // and the commit is left to whoever opened the outer one.
    const bool batch = m_data.begin();
    for (const BackupItem &item : items)
        SqliteDb::Statement(m_data, "DELETE FROM backup_pending WHERE sender_key = ? AND session_id = ?")
            .bind(1, item.senderKey)
            .bind(2, item.sessionId)
            .exec();
    if (batch)
        m_data.commit();
}

// Queues every stored session, as a fresh backup needs. Those already waiting keep their place,
// and the callback fires even if nothing was added.
void CryptoStore::markAllForBackup()
{
    m_data.exec("INSERT OR IGNORE INTO backup_pending (sender_key, session_id) "
                "SELECT sender_key, session_id FROM inbound_group_sessions");
    if (m_backupPending)
        m_backupPending();
}

std::optional<StoredOutboundGroupSession> CryptoStore::outboundGroupSession(const QString &roomId)
{
    SqliteDb::Statement q(m_data,
        "SELECT room_id, pickle, created_ms, message_count, shared_with "
        "FROM outbound_group_sessions WHERE room_id = ?");
    q.bind(1, roomId);
    if (!q.step())
        return std::nullopt;
    // The recipients are stored as a JSON list and become a set again here, so their order carries
    // no meaning.
    const QStringList shared = fromJsonList(q.blob(4));
    return StoredOutboundGroupSession { q.text(0), q.blob(1), q.integer(2), q.integer(3),
        QSet<QString>(shared.begin(), shared.end()) };
}

// The room id is the primary key, so a new session for a room takes the place of the old one.
bool CryptoStore::saveOutboundGroupSession(const StoredOutboundGroupSession &s)
{
    QStringList shared(s.sharedWith.begin(), s.sharedWith.end());
    // Set iteration order can vary between runs; sorting makes equal sets produce equal blobs.
    shared.sort();
    return SqliteDb::Statement(m_data,
        "INSERT OR REPLACE INTO outbound_group_sessions (room_id, pickle, "
        "created_ms, message_count, shared_with) VALUES (?, ?, ?, ?, ?)")
        .bind(1, s.roomId)
        .bind(2, s.pickle)
        .bind(3, s.createdMs)
        .bind(4, s.messageCount)
        .bind(5, toJson(shared))
        .exec();
}

// Afterwards outboundGroupSession finds nothing for the room, so the next message needs a new
// session.
void CryptoStore::removeOutboundGroupSession(const QString &roomId)
{
    SqliteDb::Statement(m_data, "DELETE FROM outbound_group_sessions WHERE room_id = ?")
        .bind(1, roomId)
        .exec();
}

// Tells which event first used a message index of a session. A caller can compare it with the
// event at hand: the same index under a different event id or timestamp points to a replay.
std::optional<std::pair<QString, qint64>> CryptoStore::messageIndexUse(
    const QString &sessionId, quint32 index)
{
    SqliteDb::Statement q(m_data,
        "SELECT event_id, ts FROM message_indexes WHERE session_id = ? "
        "AND message_index = ?");
    // Widening to 64 bits keeps large indexes positive; 4294967295 is stored as it is.
    q.bind(1, sessionId).bind(2, qint64(index));
    if (!q.step())
        return std::nullopt;
    return std::pair { q.text(0), q.integer(1) };
}

// IGNORE preserves the first use. With REPLACE, a replayed event would overwrite the very record
// it has to be compared against.
void CryptoStore::saveMessageIndexUse(
    const QString &sessionId, quint32 index, const QString &eventId, qint64 ts)
{
    SqliteDb::Statement(m_data,
        "INSERT OR IGNORE INTO message_indexes (session_id, message_index, "
        "event_id, ts) VALUES (?, ?, ?, ?)")
        .bind(1, sessionId)
        .bind(2, qint64(index))
        .bind(3, eventId)
        .bind(4, ts)
        .exec();
}

// Ordered by device id for a stable result. A keys blob that is not a JSON object loads as an
// empty one.
QList<StoredDevice> CryptoStore::devices(const QString &userId)
{
    QList<StoredDevice> out;
    SqliteDb::Statement q(m_data,
        "SELECT user_id, device_id, curve25519, ed25519, keys FROM "
        "devices WHERE user_id = ? ORDER BY device_id");
    q.bind(1, userId);
    while (q.step())
        out.append(
            { q.text(0), q.text(1), q.text(2), q.text(3), QJsonDocument::fromJson(q.blob(4)).object() });
    return out;
}

// Swaps the user's complete device list, so devices missing from the new list are gone and an
// empty list removes them all. The transaction keeps the old list in force until commit, so an
// interruption does not leave half a list. Rows are written under each device's own userId, which
// has to equal the argument for the next replacement to delete them.
void CryptoStore::replaceDevices(const QString &userId, const QList<StoredDevice> &devices)
{
    m_data.begin();
    SqliteDb::Statement(m_data, "DELETE FROM devices WHERE user_id = ?").bind(1, userId).exec();
    for (const StoredDevice &d : devices) {
        SqliteDb::Statement(m_data,
            "INSERT OR REPLACE INTO devices (user_id, device_id, "
            "curve25519, ed25519, keys) VALUES (?, ?, ?, ?, ?)")
            .bind(1, d.userId)
            .bind(2, d.deviceId)
            .bind(3, d.curve25519)
            .bind(4, d.ed25519)
            .bind(5, QJsonDocument(d.keys).toJson(QJsonDocument::Compact))
            .exec();
    }
    m_data.commit();
}

// A user counts as tracked by having a row in users, whatever the outdated flag says.
QList<StoredUser> CryptoStore::trackedUsers()
{
    QList<StoredUser> out;
    SqliteDb::Statement q(m_data,
        "SELECT user_id, outdated, master_key, pinned_master_key, "
        "needs_approval FROM users ORDER BY user_id");
    while (q.step())
        out.append({ q.text(0), q.integer(1) != 0, q.text(2), q.text(3), q.integer(4) != 0 });
    return out;
}

// No value means that the user is not tracked, which differs from a tracked user whose devices are
// outdated.
std::optional<StoredUser> CryptoStore::user(const QString &userId)
{
    SqliteDb::Statement q(m_data,
        "SELECT user_id, outdated, master_key, pinned_master_key, "
        "needs_approval FROM users WHERE user_id = ?");
    q.bind(1, userId);
    if (!q.step())
        return std::nullopt;
    return StoredUser { q.text(0), q.integer(1) != 0, q.text(2), q.text(3), q.integer(4) != 0 };
}

// Writes all five columns. To change one flag, load the record with user first, or the pinned
// master key will be overwritten with whatever the new struct holds.
void CryptoStore::saveUser(const StoredUser &u)
{
    SqliteDb::Statement(m_data,
        "INSERT OR REPLACE INTO users (user_id, outdated, master_key, "
        "pinned_master_key, needs_approval) VALUES (?, ?, ?, ?, ?)")
        .bind(1, u.userId)
        .bind(2, qint64(u.outdated))
        .bind(3, u.masterKey)
        .bind(4, u.pinnedMasterKey)
        .bind(5, qint64(u.needsApproval))
        .exec();
}

// Deletes the users row only; the stored devices of that user stay until replaceDevices changes
// them.
void CryptoStore::removeUser(const QString &userId)
{
    SqliteDb::Statement(m_data, "DELETE FROM users WHERE user_id = ?").bind(1, userId).exec();
}

// All three ids have to match, so a code recorded for one room says nothing about the same session
// id in another. The columns are selected in the order of the struct, which is not the order of
// the binds.
std::optional<StoredWithheld> CryptoStore::withheld(
    const QString &roomId, const QString &senderKey, const QString &sessionId)
{
    SqliteDb::Statement q(m_data,
        "SELECT room_id, session_id, sender_key, code FROM withheld_sessions "
        "WHERE room_id = ? AND sender_key = ? AND session_id = ?");
    q.bind(1, roomId).bind(2, senderKey).bind(3, sessionId);
    if (!q.step())
        return std::nullopt;
    return StoredWithheld { q.text(0), q.text(1), q.text(2), q.text(3) };
}

// A later code for the same session replaces the earlier one.
bool CryptoStore::saveWithheld(const StoredWithheld &w)
{
    return SqliteDb::Statement(m_data,
        "INSERT OR REPLACE INTO withheld_sessions (room_id, sender_key, "
        "session_id, code) VALUES (?, ?, ?, ?)")
        .bind(1, w.roomId)
        .bind(2, w.senderKey)
        .bind(3, w.sessionId)
        .bind(4, w.code)
        .exec();
}

// Looks a request up by session, although the table is keyed by request id. If several requests
// name the same session, whichever row SQLite yields first is returned.
std::optional<StoredKeyRequest> CryptoStore::keyRequest(
    const QString &roomId, const QString &senderKey, const QString &sessionId)
{
    SqliteDb::Statement q(m_data,
        "SELECT request_id, room_id, sender_key, session_id FROM key_requests "
        "WHERE room_id = ? AND sender_key = ? AND session_id = ?");
    q.bind(1, roomId).bind(2, senderKey).bind(3, sessionId);
    if (!q.step())
        return std::nullopt;
    return StoredKeyRequest { q.text(0), q.text(1), q.text(2), q.text(3) };
}

bool CryptoStore::saveKeyRequest(const StoredKeyRequest &r)
{
    return SqliteDb::Statement(m_data,
        "INSERT OR REPLACE INTO key_requests (request_id, room_id, "
        "sender_key, session_id) VALUES (?, ?, ?, ?)")
        .bind(1, r.requestId)
        .bind(2, r.roomId)
        .bind(3, r.senderKey)
        .bind(4, r.sessionId)
        .exec();
}

// An id that is not stored matches no row and changes nothing.
void CryptoStore::removeKeyRequest(const QString &requestId)
{
    SqliteDb::Statement(m_data, "DELETE FROM key_requests WHERE request_id = ?").bind(1, requestId).exec();
}

// An unknown room and unreadable JSON both give an empty object, so callers cannot tell them
// apart.
QJsonObject CryptoStore::roomSettings(const QString &roomId)
{
    SqliteDb::Statement q(m_data, "SELECT settings FROM rooms WHERE room_id = ?");
    q.bind(1, roomId);
    return q.step() ? QJsonDocument::fromJson(q.blob(0)).object() : QJsonObject();
}

// Stores the object as a whole without merging, so settings left out of it are lost.
void CryptoStore::saveRoomSettings(const QString &roomId, const QJsonObject &settings)
{
    SqliteDb::Statement(m_data, "INSERT OR REPLACE INTO rooms (room_id, settings) VALUES (?, ?)")
        .bind(1, roomId)
        .bind(2, QJsonDocument(settings).toJson(QJsonDocument::Compact))
        .exec();
}

// A missing key gives a null QString.
QString CryptoStore::value(const QString &key)
{
    SqliteDb::Statement q(m_data, "SELECT value FROM kv WHERE key = ?");
    q.bind(1, key);
    return q.step() ? q.text(0) : QString();
}

// An existing value under the same key is overwritten.
void CryptoStore::setValue(const QString &key, const QString &value)
{
    SqliteDb::Statement(m_data, "INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)")
        .bind(1, key)
        .bind(2, value)
        .exec();
}

} // namespace quillo::matrix::crypto
