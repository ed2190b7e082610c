#pragma once

#include "matrix/events/EventReader.h"
#include "matrix/events/RoomEvent.h"
#include "matrix/rooms/Receipts.h"
#include "matrix/rooms/Timeline.h"
#include "matrix/store/Sqlite.h"
#include "matrix/sync/SyncResponse.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::matrix {

// What the cache keeps of an event: its keys and the event as received (the encrypted form for
// encrypted events). Taken before the rooms take the events themselves, sharing their bytes.
struct StoredEvent
{
    QString eventId;
    QString type;
    std::optional<QString> stateKey;
    LazyJsonObject json;

    bool isState() const { return stateKey.has_value(); }
    static StoredEvent of(const RoomEvent &e) { return {e.eventId, e.type, e.stateKey, e.json}; }
    static QList<StoredEvent> of(const QList<RoomEvent> &events);
};

// What one sync batch changes in one room, as the cache keeps it.
struct StoredRoomUpdate
{
    QString roomId;
    QString membership;
    QJsonObject meta;              // summary and counts, as the room reports them
    bool replaceState = false;     // invitations: the stripped state replaces what was there
    bool resetTimeline = false;    // a `limited` batch: the held run is gone
    QString batchToken;            // prev_batch before this batch's first timeline event
    QList<StoredEvent> state;
    QList<StoredEvent> timeline;
    QList<StoredEvent> rewritten;  // events changed in place (redacted)
    QList<Receipts::Entry> receipts;
    QList<AccountDataEvent> accountData;
};

// A user's last presence as a sync reported it.
struct StoredPresence
{
    QString userId;
    QJsonObject content;
    qint64 receivedAt = 0; // ms since 1970, to age its last_active_ago
};

struct StoredBatch
{
    QString nextBatch;
    QList<AccountDataEvent> accountData;
    QList<StoredRoomUpdate> rooms;
    QList<StoredPresence> presence;
    int keepPerRoom = 0; // the timeline events kept per room; 0 for the store's own setting
};

struct StoredTail
{
    TimelineRun run;       // the newest events only, unless complete
    bool complete = false; // the run above is the whole stored timeline
};

struct LoadedRoom
{
    QString roomId;
    QString membership;
    QJsonObject meta; // state and events are read apart, by loadState() and loadTail()
    QList<Receipts::Entry> receipts;
    QList<AccountDataEvent> accountData;
};

struct OutgoingEvent
{
    QString txnId;
    QString roomId;
    QString type;
    QJsonObject content;
    QString status;
    qint64 createdTs = 0;
};

// The persistent sync cache of one account: one SQLite file (WAL). Every batch is written in one
// transaction together with its next_batch, so a process killed at any moment restarts from the
// last whole batch; events are unique per room, so a batch seen twice is stored once.
class SyncStore
{
public:
    // The file for a cache name; names become file names by percent-encoding, so no name can
    // reach outside the folder.
    static QString fileName(const QString &name);
    // nullptr when the file cannot be used.
    static std::unique_ptr<SyncStore> open(const QString &folder, const QString &name, QString *error = nullptr);
    static std::unique_ptr<SyncStore> openInMemory();
    // A second connection to the same file, for another thread; null for a cache in memory.
    std::unique_ptr<SyncStore> openWriter() const;
    // Removes a cache file and its WAL companions; true when nothing is left.
    static bool remove(const QString &folder, const QString &name);

    bool isPersistent() const { return m_persistent; }
    QString nextBatch();
    // All or nothing; `cancelled`, asked between rooms, rolls the batch back when it answers true.
    bool save(const StoredBatch &batch, const std::function<bool()> &cancelled = {});
    // save() in steps, so that a batch's events can be written while the batch is still being
    // applied: begin(), writeEvents() with the rooms' state and timeline, then finish() with the
    // rest (rooms, rewritten events, receipts, account data, presence, next_batch), which commits.
    // A step that fails or is cancelled rolls the whole transaction back.
    bool begin();
    bool writeEvents(const QList<StoredRoomUpdate> &rooms, int keepPerRoom, const std::function<bool()> &cancelled = {});
    bool finish(const StoredBatch &batch, const std::function<bool()> &cancelled = {});
    void rollback();
    // Calls `room` for every stored room, in the order the rooms were first stored; answers the
    // global account data. A room's state and events are read when asked for: loadTail() reads
    // its newest `tail` events (what a room list shows), loadTimeline() the whole run.
    QList<AccountDataEvent> load(const std::function<void(LoadedRoom &&)> &room);
    QList<RoomEvent> loadState(const QString &roomId);
    StoredTail loadTail(const QString &roomId, int tail = 8);
    TimelineRun loadTimeline(const QString &roomId);
    // Presence is only sent when it changes, so a restart must not forget it.
    QList<StoredPresence> loadPresence();
    // The last timeline events kept per room (whole batches are kept, so this is a minimum).
    void setKeepPerRoom(int n) { m_keep = n; }
    int keepPerRoom() const { return m_keep; }

    bool saveOutgoing(const OutgoingEvent &e);
    bool removeOutgoing(const QString &txnId);
    QList<OutgoingEvent> loadOutgoing();

    bool clear();

private:
    SyncStore() = default;
    bool init();
    EventReader &reader();

    sqlite::Database m_db;
    // Rooms read their state and newest events one by one, after a start: prepared once.
    sqlite::Statement m_readState;
    sqlite::Statement m_readTail;
    std::unique_ptr<EventReader> m_reader;
    QString m_path;
    bool m_persistent = false;
    int m_keep = 60;
};

} // namespace quillo::matrix
