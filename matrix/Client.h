#pragma once

#include "matrix/EncryptionSeam.h"
#include "matrix/Result.h"
#include "matrix/api/ServerSupport.h"
#include "matrix/http/HttpClient.h"
#include "matrix/rooms/Room.h"
#include "matrix/sendqueue/SendQueue.h"
#include "matrix/store/SyncStore.h"
#include "matrix/sync/SyncLoop.h"
#include "matrix/sync/SyncWorker.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

namespace quillo::matrix {

struct ClientConfig
{
    QUrl homeserver;
    QString userId;
    QString deviceId;
    QString accessToken;
    int timelineLimit = 30;
};

// One signed-in account's view of Matrix: the sync loop, the rooms it builds, the account data,
// presence, the send queue and the sync cache. Reports what changed through its signals; the
// answers of the operations come through callbacks (see Async.h).
class Client : public QObject
{
    Q_OBJECT
public:
    // `store` may be an in-memory cache; it must not be null.
    Client(const ClientConfig &config, std::unique_ptr<SyncStore> store, QObject *parent = nullptr);
    ~Client() override;

    QString userId() const { return m_config.userId; }
    QString deviceId() const { return m_config.deviceId; }
    QUrl homeserver() const { return m_config.homeserver; }
    HttpClient &http() { return *m_http; }
    SendQueue &sendQueue() { return *m_queue; }
    const SendQueue &sendQueue() const { return *m_queue; }
    SyncLoop &syncLoop() { return *m_loop; }
    SyncStore &store() { return *m_store; }
    // Reads sync answers and writes batches to the cache, off this thread.
    SyncWorker &syncWorker() { return *m_worker; }
    void setEncryption(EncryptionSeam *seam);
    EncryptionSeam *encryption() const { return m_seam; }

    // What the homeserver speaks; read from /versions when the sync starts (see ServerSupport).
    const ServerSupport &serverSupport() const { return m_support; }
    // Sets it without asking the server (tests, tools), and fits the sync filter to it.
    void setServerSupport(const ServerSupport &support);

    // Rebuilds rooms and account data from the cache (before the first sync); answers how many
    // rooms it restored.
    int restoreFromCache();
    void startSync();
    // Stops syncing and sending and aborts every request in flight. Batches not yet written to the
    // cache are dropped (the cache keeps its last whole batch): nothing is written after this.
    void stop();
    bool isRunning() const { return m_loop->isRunning(); }
    QString syncState() const { return m_loop->state(); }

    // Why the sync stopped for good (an answer that waiting will not change: 400, 401 that no
    // refresh could mend, 403, 404); empty while it runs or retries. A new startSync() clears it.
    std::optional<MatrixError> syncFailure() const { return m_loop->failure(); }

    Room *room(const QString &roomId) const;
    // In the order the client learnt of them (the cache's order after a restart).
    QList<Room *> rooms() const;
    QJsonObject accountData(const QString &type) const { return m_accountData.value(type); }
    // Account data fetched outside the sync stream (a fresh GET); sync answers still replace it.
    void setAccountData(const QString &type, const QJsonObject &content);
    QJsonObject presence(const QString &userId) const { return m_presence.value(userId); }
    // A presence read outside the sync stream (a fresh GET); later sync answers replace it.
    void notePresence(const QString &userId, const QJsonObject &content);
    // When the user's presence last arrived (ms since 1970; 0 when never), to age its last_active_ago.
    qint64 presenceReceivedAt(const QString &userId) const { return m_presenceAt.value(userId); }
    // Room ids of the "m.direct" account data.
    QSet<QString> directRoomIds() const;

    // Loads older events of a room's timeline; answers how many were added (0 at the start).
    void paginateBack(const QString &roomId, int limit, Callback<Result<int>> done);
    // Queues a room event for sending; answers the transaction id.
    QString send(const QString &roomId, const QString &type, const QJsonObject &content);

    // Redacts an event (PUT /redact). It is shown redacted at once and put back if the server
    // refuses (then redactionUndone).
    void redact(const QString &roomId, const QString &eventId, const QString &reason, Callback<VoidResult> done);

    // Applies one sync batch to the rooms and hands it to the worker to be stored (the loop's
    // handler; public for tests and tools).
    bool applySync(SyncResponse &&batch);

signals:
    void syncStateChanged(const QString &state);
    // The sync stopped for good; syncStateChanged("ERROR") came just before.
    void syncFailed(const quillo::matrix::MatrixError &error);
    void serverSupportChanged();
    void roomAdded(const QString &roomId);
    void ownMembershipChanged(const QString &roomId);
    void liveEvent(const QString &roomId, const quillo::matrix::RoomEvent &event);
    void threadReply(const QString &roomId, const QString &rootId, const quillo::matrix::RoomEvent &reply);
    void redacted(const QString &roomId, const QString &eventId);
    void redactionUndone(const QString &roomId, const QString &eventId);
    void historyAdded(const QString &roomId, int count);
    void receiptsChanged(const QString &roomId);
    void typingChanged(const QString &roomId, const QStringList &userIds);
    void countsChanged(const QString &roomId);
    void stateChanged(const QString &roomId);
    void eventsDecrypted(const QString &roomId, const QStringList &eventIds);
    void echoChanged(const QString &roomId, const QString &txnId);
    void presenceChanged(const QString &userId);
    void accountDataChanged(const QString &type);
    void roomAccountDataChanged(const QString &roomId, const QString &type);
    void sessionEnded();

private:
    void readServerSupport();
    Room &ensureRoom(const QString &roomId, bool *created);
    std::optional<bool> roomIsEncrypted(const QString &roomId) const;
    Room::Decrypt decryptor(const QString &roomId);
    void shareMembers(Room &room);
    void report(Room &room, const RoomChanges &changes, bool created);
    void onRoomKey(const QString &roomId, const QString &sessionId);
    StoredRoomUpdate storedUpdate(const Room &room, const RoomChanges &changes) const;
    // Decrypts what a first sync left encrypted, one room per turn of the event loop.
    void decryptDeferredStep();

    ClientConfig m_config;
    std::unique_ptr<SyncStore> m_store;
    std::unique_ptr<SyncWorker> m_worker; // after m_store: it is gone before the store it may write
    QString m_since; // next_batch of the last batch applied (the cache may still be writing it)
    HttpClient *m_http;
    SyncLoop *m_loop;
    SendQueue *m_queue;
    QPointer<EncryptionSeam> m_seam;
    ServerSupport m_support;
    bool m_startAfterSupport = false; // the sync starts once /versions answered
    bool m_readingSupport = false;
    QHash<QString, std::shared_ptr<Room>> m_rooms;
    QStringList m_roomOrder; // room ids in the order the client learnt of them
    QStringList m_deferredRooms; // rooms whose first-sync events wait to be decrypted
    QHash<QString, QJsonObject> m_accountData;
    QHash<QString, QJsonObject> m_presence;
    QHash<QString, qint64> m_presenceAt;
};

QJsonObject roomMeta(const Room &room);
void applyRoomMeta(Room &room, const QJsonObject &meta);

} // namespace quillo::matrix
