/*
 * Runs parsing and cache writes as jobs on one worker thread and hands results back to the owner's
 * thread as queued calls. Each job carries the generation it was given under, so raising the
 * shared counter voids older work. A batch may be written in two steps, with saveEvents opening a
 * transaction that save finishes, or by save alone. The first failed write sets a flag that is not
 * cleared again and stops later writes. Without a writer, save does the writing on the calling
 * thread.
 */
#include "matrix/sync/SyncWorker.h"

#include "core/Logging.h"

namespace quillo::matrix {

SyncWorker::SyncWorker(std::unique_ptr<SyncStore> writer, SyncStore *inlineStore, QObject *parent)
    : QObject(parent)
    , m_runner(new QObject)
    , m_writer(std::move(writer))
    , m_inline(inlineStore)
{
    m_thread.setObjectName(QStringLiteral("sync worker"));
    // Qt moves only objects without a parent to another thread, hence the bare `new` and the
    // deletion tied to the thread's end.
    m_runner->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_runner, &QObject::deleteLater);
    m_thread.start();
}

SyncWorker::~SyncWorker()
{
    // Must come before the generation is raised, or the waiting writes would be cancelled instead
    // of finished.
    drain();
    ++m_generation; // answers still queued to this object are void
    m_thread.quit();
    m_thread.wait();
    // The runner's deleteLater ran as the thread finished; the writer is ours again.
    m_writer.reset();
}

// Queued calls to one receiver run in posting order, which lets a save count on the saveEvents
// before it having run.
void SyncWorker::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_runner, std::move(job), Qt::QueuedConnection);
}

// The generation is tested before parsing, to spare the work, and again on the owner's thread,
// since halt() may run while the answer is queued.
void SyncWorker::parse(QByteArray body, Callback<SyncResponse> done)
{
    const quint64 generation = m_generation;
    post([this, generation, body = std::move(body), done]() mutable {
        if (generation != m_generation)
            return;
        auto batch = std::make_shared<SyncResponse>(SyncResponse::fromBytes(std::move(body)));
        QMetaObject::invokeMethod(
            this,
            [this, generation, batch, done] {
                if (generation == m_generation)
                    done(std::move(*batch));
            },
            Qt::QueuedConnection);
    });
}

void SyncWorker::saveEvents(QList<StoredRoomUpdate> rooms, int keepPerRoom)
{
    if (m_behind)
        return;
    if (!m_writer) {
        // One connection serves the engine's reads as well: nothing is written before the batch
        // applied, or the rooms read back would see their own new events.
        m_inlineEvents = std::move(rooms);
        m_inlineKeep = keepPerRoom;
        return;
    }
    const quint64 generation = m_generation;
    post([this, generation, rooms = std::move(rooms), keepPerRoom] { runSaveEvents(generation, rooms, keepPerRoom); });
}

void SyncWorker::save(StoredBatch batch)
{
    if (m_behind)
        return;
    if (!m_writer) {
        if (m_inlineEvents)
            runSaveEvents(m_generation, *std::exchange(m_inlineEvents, std::nullopt), m_inlineKeep);
        runSave(m_generation, batch);
        return;
    }
    const quint64 generation = m_generation;
    post([this, generation, batch = std::move(batch)] { runSave(generation, batch); });
}

void SyncWorker::runSaveEvents(quint64 generation, const QList<StoredRoomUpdate> &rooms, int keepPerRoom)
{
    // A transaction whose save never came has to be closed before begin() opens another.
    dropOpen();
    if (m_behind || generation != m_generation)
        return;
    const auto cancelled = [this, generation] { return generation != m_generation; };
    if (store().begin() && store().writeEvents(rooms, keepPerRoom, cancelled))
        m_openGeneration = generation;
    else
        reportFailure(generation);
}

// Finishes the open transaction only if it belongs to the same generation. Events written under
// generation 3 are completed by a save of 3; a save of 4 rolls them back and stores its batch
// whole.
void SyncWorker::runSave(quint64 generation, const StoredBatch &batch)
{
    // Runs on the worker, or on the owner's thread for a cache in memory.
    const bool open = m_openGeneration == generation;
    if (!open)
        dropOpen();
    m_openGeneration.reset();
    if (m_behind) {
        // Reported when it fell behind; this batch waits with the rest for the next start.
        if (open)
            store().rollback();
        return;
    }
    const auto cancelled = [this, generation] { return generation != m_generation; };
    // A voided batch counts as a failure, because storing later batches after skipping this one
    // would leave a gap in the cache.
    bool ok = generation == m_generation;
    if (ok)
        ok = open ? store().finish(batch, cancelled) : store().save(batch, cancelled);
    else if (open)
        store().rollback();
    if (!ok) {
        reportFailure(generation);
        return;
    }
    auto report = [this, generation, next = batch.nextBatch] {
        if (generation == m_generation)
            emit stored(next);
    };
    if (m_writer)
        QMetaObject::invokeMethod(this, report, Qt::QueuedConnection);
    else
        report();
}

void SyncWorker::dropOpen()
{
    if (!m_openGeneration)
        return;
    m_openGeneration.reset();
    store().rollback();
}

void SyncWorker::reportFailure(quint64 generation)
{
    // exchange() returns the old value, so the warning is logged once. The signal has its own
    // generation test, so a write voided by halt() sets the flag without emitting storeFailed.
    if (!m_behind.exchange(true))
        qCWarning(lcSync) << "sync batch not stored; the cache stays at its last whole batch and"
                             " later batches wait for the next start";
    auto report = [this, generation] {
        if (generation == m_generation)
            emit storeFailed();
    };
    if (m_writer)
        QMetaObject::invokeMethod(this, report, Qt::QueuedConnection);
    else
        report();
}

// The empty job returns only after those queued ahead of it. Calling this from the worker thread
// would deadlock.
void SyncWorker::drain()
{
    if (m_thread.isRunning())
        QMetaObject::invokeMethod(
            m_runner, [] {}, Qt::BlockingQueuedConnection);
}

void SyncWorker::halt()
{
    // Raised first, so that waiting jobs give up and the running write sees itself cancelled;
    // dropOpen then closes what they left open, and drain() waits for it.
    ++m_generation;
    if (m_writer)
        post([this] { dropOpen(); });
    m_inlineEvents.reset();
    drain();
}

} // namespace quillo::matrix
