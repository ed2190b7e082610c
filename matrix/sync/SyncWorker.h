#pragma once

#include "matrix/Async.h"
#include "matrix/store/SyncStore.h"
#include "matrix/sync/SyncResponse.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

namespace quillo::matrix {

// The thread that reads sync answers into records and writes batches to the cache, so that the
// thread running the window never does either for a large batch. Jobs run one at a time, in the
// order they were given; parsed answers come back on the owner's thread, in that order too.
//
// The cache is written through a connection of its own (`writer`). Once a batch could not be
// written (a failure, or halt() while it waited), later batches are not written either: the
// cache stays at its last whole batch, and the next start fetches what it lacks from there.
class SyncWorker : public QObject {
    Q_OBJECT
public:
    // `writer` null: the cache has no file to open twice (memory only), so batches are written
    // to `inlineStore` on the owner's thread instead.
    SyncWorker(std::unique_ptr<SyncStore> writer, SyncStore *inlineStore, QObject *parent = nullptr);
    // Finishes what was given, then ends the thread.
    ~SyncWorker() override;

    void parse(QByteArray body, Callback<SyncResponse> done);
    // A batch's events (the rooms' state and timeline), written while the batch is still being
    // applied; the save() that follows commits them with the rest of the batch, in one
    // transaction.
    void saveEvents(QList<StoredRoomUpdate> rooms, int keepPerRoom);
    void save(StoredBatch batch);
    // Blocks until everything given so far is done.
    void drain();
    // Drops what waits, cancels the write under way and answers once nothing more will be
    // written or answered for what was given before.
    void halt();
    // A batch was not written, so later ones are not either.
    bool cacheBehind() const { return m_behind; }

signals:
    // On the owner's thread, after the batch was committed.
    void stored(const QString &nextBatch);
    void storeFailed();

private:
    void post(std::function<void()> job);
    SyncStore &store() const { return m_writer ? *m_writer : *m_inline; }
    void runSaveEvents(quint64 generation, const QList<StoredRoomUpdate> &rooms, int keepPerRoom);
    void runSave(quint64 generation, const StoredBatch &batch);
    // Rolls back events written for a batch that will not be finished.
    void dropOpen();
    void reportFailure(quint64 generation);

    QThread m_thread;
    QObject *m_runner; // lives in m_thread; jobs are queued to it
    std::unique_ptr<SyncStore> m_writer;
    SyncStore *m_inline;
    std::atomic<quint64> m_generation { 0 };
    std::atomic<bool> m_behind { false };
    // On the writing thread: the generation of the batch whose events are written and whose
    // transaction is still open.
    std::optional<quint64> m_openGeneration;
    // A cache in memory: the events wait for the rest of their batch.
    std::optional<QList<StoredRoomUpdate>> m_inlineEvents;
    int m_inlineKeep = 0;
};

} // namespace quillo::matrix
