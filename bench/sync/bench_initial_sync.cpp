// The engine's ingest figures on a canned account of 1,000 rooms x 30 events (about 14 MB):
//   ingest        an initial sync parsed from its bytes, modelled and stored (one transaction)
//   encrypted     the same with every room encrypted (Megolm, keys held)
//   cached        a restart from the cache of `ingest` to a ready room list
//   incremental   one new message in one room after `ingest`, and the room list after it
// Each runs in its own process so that its peak memory is its own. Prints one line per figure:
// name value unit.
#include "BenchCrypto.h"
#include "SyncPayload.h"

#include "client/rooms/RoomItemCache.h"
#include "client/rooms/RoomList.h"
#include "core/HeapTuning.h"
#include "matrix/Client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace quillo;
using namespace quillo::matrix;

namespace {

const QString kUser = QStringLiteral("@u0:bench.example");

// CPU time of this process (every thread), or of the calling thread alone: the machine is shared,
// so wall time alone overstates our cost.
double cpuMs(int who = RUSAGE_SELF)
{
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

void figure(const QByteArray &name, double value, const char *unit)
{
    std::printf("%s %.*f %s\n", name.constData(), value < 10 ? 2 : 0, value, unit);
    std::fflush(stdout);
}

std::unique_ptr<Client> openClient(const QString &folder)
{
    ClientConfig cfg;
    cfg.homeserver = QUrl(QStringLiteral("http://127.0.0.1:1"));
    cfg.userId = kUser;
    cfg.deviceId = QStringLiteral("BENCH");
    auto store = SyncStore::open(folder, QStringLiteral("quillo-sync:@u0:bench.example|BENCH"));
    if (!store)
        qFatal("cannot open the sync cache");
    return std::make_unique<Client>(cfg, std::move(store));
}

// Parse, model and store one answer, as the sync loop does with the bytes it receives.
bool ingest(Client &client, QByteArray payload, const char *prefix)
{
    const double before = peakMb();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuMs();
    SyncResponse batch = SyncResponse::fromBytes(std::move(payload));
    const double cpu1 = cpuMs();
    if (batch.nextBatch.isEmpty())
        return false;
    const double thread0 = cpuMs(RUSAGE_THREAD);
    client.applySync(std::move(batch));
    // The engine's thread models; the sync worker stores. Both count.
    const double thread1 = cpuMs(RUSAGE_THREAD);
    client.syncWorker().drain();
    const double cpu2 = cpuMs();
    const QByteArray p(prefix);
    figure(p + "_engine_thread_model_cpu", thread1 - thread0, "ms");
    figure(p + "_parse_cpu", cpu1 - cpu0, "ms");
    figure(p + "_model_store_cpu", cpu2 - cpu1, "ms");
    figure(p + "_cpu", cpu2 - cpu0, "ms");
    figure(p + "_wall", wall.elapsed(), "ms");
    figure(p + "_peak_memory", peakMb(), "MB");
    figure(p + "_peak_memory_above_payload", peakMb() - before, "MB");
    return true;
}

int runIngest(const QString &folder, bool encrypted)
{
    bench::PayloadShape shape;
    if (!encrypted)
        return ingest(*openClient(folder), bench::initialSyncPayload(shape), "ingest") ? 0 : 1;
    bench::BenchCrypto crypto(folder, kUser);
    QByteArray payload = bench::initialSyncPayload(shape, crypto.encryptor());
    auto client = openClient(folder);
    if (!crypto.attach(*client))
        return 1;
    if (!ingest(*client, std::move(payload), "ingest_encrypted"))
        return 1;
    // Every room's list entry must show its newest message, decrypted.
    for (const client::RoomItem &item : client::listRooms(client.get()))
        if (!item.preview.contains(QStringLiteral("Lorem ipsum"))) {
            std::fprintf(stderr, "no decrypted preview for %s\n", qPrintable(item.id));
            return 1;
        }
    // The rest is decrypted after the sync, in the background.
    const double cpu0 = cpuMs();
    auto pending = [&] {
        for (const Room *r : client->rooms())
            if (r->hasDeferredDecryption())
                return true;
        return false;
    };
    while (pending())
        QCoreApplication::processEvents();
    figure("ingest_encrypted_background_decrypt_cpu", cpuMs() - cpu0, "ms");
    for (const Room *r : client->rooms())
        for (const RoomEvent &e : r->recentTimeline().events())
            if (e.type != QLatin1String("m.room.message")) {
                std::fprintf(stderr, "%s stayed encrypted\n", qPrintable(e.eventId));
                return 1;
            }
    return 0;
}

int runCached(const QString &folder)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuMs();
    auto client = openClient(folder);
    const int restored = client->restoreFromCache();
    const QList<client::RoomItem> items = client::listRooms(client.get());
    const double cpu1 = cpuMs();
    figure("cached_start_wall", wall.elapsed(), "ms");
    figure("cached_start_cpu", cpu1 - cpu0, "ms");
    figure("cached_start_peak_memory", peakMb(), "MB");
    if (restored != 1000 || items.size() != 1000 || items.first().preview.isEmpty()) {
        std::fprintf(stderr, "cached start restored %d rooms, listed %lld\n", restored, static_cast<long long>(items.size()));
        return 1;
    }
    return 0;
}

int runIncremental(const QString &folder)
{
    auto client = openClient(folder);
    client->restoreFromCache();
    // The window keeps the items between refreshes and builds again only the changed rooms.
    client::RoomItemCache roomItems;
    roomItems.list(client.get());
    const double cpu0 = cpuMs();
    SyncResponse batch = SyncResponse::fromBytes(bench::oneMessagePayload(500, "s_bench_2"));
    client->applySync(std::move(batch));
    client->syncWorker().drain();
    const double cpu1 = cpuMs();
    const QList<client::RoomItem> items = roomItems.list(client.get());
    const double cpu2 = cpuMs();
    figure("incremental_one_message_cpu", cpu1 - cpu0, "ms");
    figure("room_list_after_one_message_cpu", cpu2 - cpu1, "ms");
    return items.first().id == QStringLiteral("!room500:bench.example") ? 0 : 1;
}

int runChild(const QString &mode, const QString &folder)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(), {mode, folder});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench %s failed\n", qPrintable(mode));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The heap set up as the programs set it up.
    quillo::core::tuneHeapForSync();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3) {
        const QString mode = args[1];
        if (mode == QLatin1String("ingest"))
            return runIngest(args[2], false);
        if (mode == QLatin1String("encrypted"))
            return runIngest(args[2], true);
        if (mode == QLatin1String("cached"))
            return runCached(args[2]);
        if (mode == QLatin1String("incremental"))
            return runIncremental(args[2]);
        return 2;
    }
    QTemporaryDir plain, encrypted;
    int failed = 0;
    failed += runChild(QStringLiteral("ingest"), plain.path());
    failed += runChild(QStringLiteral("cached"), plain.path());
    failed += runChild(QStringLiteral("incremental"), plain.path());
    failed += runChild(QStringLiteral("encrypted"), encrypted.path());
    return failed ? 1 : 0;
}
