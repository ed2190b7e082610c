// Builds a synthetic initial sync (1,000 rooms x 30 events, about 14 MB), then times the
// engine's work on it: JSON parsing, typed reading and room modelling, and storing the batch in
// the sync cache (one transaction), and a cached restart. Prints the figures.
#include "matrix/Client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace quillo::matrix;

namespace {

// CPU time of this process: the machine is shared, so wall time alone overstates our cost.
qint64 cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000LL + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

QByteArray buildSync(int rooms, int events)
{
    QByteArray out;
    out.reserve(16 * 1024 * 1024);
    out += R"({"next_batch":"s_bench_1","account_data":{"events":[]},"rooms":{"join":{)";
    const QByteArray filler =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
        "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip "
        "ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore.";
    for (int r = 0; r < rooms; ++r) {
        const QByteArray room = "!room" + QByteArray::number(r) + ":bench.example";
        if (r)
            out += ',';
        out += '"' + room + R"(":{"summary":{"m.joined_member_count":5,"m.invited_member_count":0},)";
        out += R"("unread_notifications":{"notification_count":)" + QByteArray::number(r % 7) + R"(,"highlight_count":0},)";
        out += R"("state":{"events":[)";
        out += R"({"type":"m.room.create","state_key":"","sender":"@u0:bench.example","event_id":"$c)" + QByteArray::number(r)
            + R"(","origin_server_ts":1700000000000,"content":{"room_version":"10","creator":"@u0:bench.example"}},)";
        out += R"({"type":"m.room.name","state_key":"","sender":"@u0:bench.example","event_id":"$n)" + QByteArray::number(r)
            + R"(","origin_server_ts":1700000000001,"content":{"name":"Room number )" + QByteArray::number(r) + R"("}},)";
        out += R"({"type":"m.room.power_levels","state_key":"","sender":"@u0:bench.example","event_id":"$p)" + QByteArray::number(r)
            + R"(","origin_server_ts":1700000000002,"content":{"users":{"@u0:bench.example":100},"users_default":0,"events_default":0,"state_default":50}})";
        for (int m = 0; m < 5; ++m)
            out += R"(,{"type":"m.room.member","state_key":"@u)" + QByteArray::number(m) + R"(:bench.example","sender":"@u)"
                + QByteArray::number(m) + R"(:bench.example","event_id":"$m)" + QByteArray::number(r) + "_" + QByteArray::number(m)
                + R"(","origin_server_ts":1700000000003,"content":{"membership":"join","displayname":"User )" + QByteArray::number(m) + R"("}})";
        out += R"(]},"timeline":{"limited":true,"prev_batch":"p)" + QByteArray::number(r) + R"(","events":[)";
        for (int e = 0; e < events; ++e) {
            if (e)
                out += ',';
            out += R"({"type":"m.room.message","sender":"@u)" + QByteArray::number(e % 5) + R"(:bench.example","event_id":"$e)"
                + QByteArray::number(r) + "_" + QByteArray::number(e) + R"(","origin_server_ts":)"
                + QByteArray::number(1700000000000LL + e * 1000) + R"(,"unsigned":{"age":1234},"content":{"msgtype":"m.text","body":")"
                + filler + R"("}})";
        }
        out += R"(]},"ephemeral":{"events":[{"type":"m.receipt","content":{"$e)" + QByteArray::number(r)
            + R"(_29":{"m.read":{"@u1:bench.example":{"ts":1700000099000}}}}}]}})";
    }
    out += "}}}";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rooms = 1000, events = 30;
    const QByteArray payload = buildSync(rooms, events);
    const long baseMb = peakRssMb();
    QTemporaryDir dir;

    ClientConfig cfg;
    cfg.homeserver = QUrl("http://127.0.0.1:1");
    cfg.userId = "@u0:bench.example";
    cfg.deviceId = "BENCH";
    auto client = std::make_unique<Client>(cfg, SyncStore::open(dir.path(), "quillo-sync:@u0:bench.example|BENCH"));

    QElapsedTimer total;
    total.start();
    const qint64 cpu0 = cpuMs();
    QJsonObject json = QJsonDocument::fromJson(payload).object();
    const qint64 cpu1 = cpuMs();
    SyncResponse batch = SyncResponse::fromJson(json);
    json = {};
    const qint64 cpu2 = cpuMs();
    client->applySync(std::move(batch));
    const qint64 cpu3 = cpuMs();
    const qint64 totalMs = total.elapsed();
    const qint64 parseMs = cpu1 - cpu0, readMs = cpu2 - cpu1, applyMs = cpu3 - cpu2;
    const long peakMb = peakRssMb();

    client.reset();
    QElapsedTimer step;
    step.start();
    auto restarted = std::make_unique<Client>(cfg, SyncStore::open(dir.path(), "quillo-sync:@u0:bench.example|BENCH"));
    const int restored = restarted->restoreFromCache();
    const qint64 restoreMs = step.elapsed();

    std::printf("initial sync: %d rooms x %d events, %.1f MB of JSON\n", rooms, events, payload.size() / 1048576.0);
    std::printf("  parse JSON          %6lld ms cpu\n", static_cast<long long>(parseMs));
    std::printf("  read typed events   %6lld ms cpu\n", static_cast<long long>(readMs));
    std::printf("  model + store       %6lld ms cpu\n", static_cast<long long>(applyMs));
    std::printf("  total               %6lld ms cpu, %lld ms wall   (budget 700 ms)\n",
                static_cast<long long>(cpu3 - cpu0), static_cast<long long>(totalMs));
    std::printf("  peak memory         %6ld MB   (budget 150 MB; %ld MB before, payload included)\n", peakMb, baseMb);
    std::printf("cached restart: %d rooms in %lld ms, peak memory %ld MB\n", restored, static_cast<long long>(restoreMs), peakRssMb());
    return 0;
}
