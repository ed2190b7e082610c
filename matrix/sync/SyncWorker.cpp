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
    m_runner->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_runner, &QObject::deleteLater);
    m_thread.start();
}

SyncWorker::~SyncWorker()
{
    drain();
    ++m_generation; // answers still queued to this object are void
    m_thread.quit();
    m_thread.wait();
    // The runner's deleteLater ran as the thread finished; the writer is ours again.
    m_writer.reset();
}

void SyncWorker::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_runner, std::move(job), Qt::QueuedConnection);
}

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

void SyncWorker::save(StoredBatch batch)
{
    if (m_behind)
        return;
    if (!m_writer) {
        runSave(m_generation, batch);
        return;
    }
    const quint64 generation = m_generation;
    post([this, generation, batch = std::move(batch)] { runSave(generation, batch); });
}

void SyncWorker::runSave(quint64 generation, const StoredBatch &batch)
{
    // Runs on the worker, or on the owner's thread for a cache in memory.
    const bool onWorker = m_writer != nullptr;
    SyncStore &store = onWorker ? *m_writer : *m_inline;
    const bool ok = !m_behind && generation == m_generation
        && store.save(batch, [this, generation] { return generation != m_generation; });
    if (!ok) {
        if (!m_behind.exchange(true))
            qCWarning(lcSync) << "sync batch not stored; the cache stays at its last whole batch and"
                                 " later batches wait for the next start";
    }
    auto report = [this, generation, ok, next = batch.nextBatch] {
        if (generation != m_generation)
            return;
        if (ok)
            emit stored(next);
        else
            emit storeFailed();
    };
    if (onWorker)
        QMetaObject::invokeMethod(this, report, Qt::QueuedConnection);
    else
        report();
}

void SyncWorker::drain()
{
    if (m_thread.isRunning())
        QMetaObject::invokeMethod(
            m_runner, [] {}, Qt::BlockingQueuedConnection);
}

void SyncWorker::halt()
{
    ++m_generation;
    drain();
}

} // namespace quillo::matrix
