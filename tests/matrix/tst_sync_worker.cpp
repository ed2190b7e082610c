// Sync answers are read and stored on the sync worker: batches keep their order, a stop while one
// is being written leaves a whole cache and writes nothing after it, a failed write does not leave
// a gap.
#include "matrix/Client.h"
#include "matrix/ScriptedServer.h"
#include "matrix/SyncFixtures.h"
#include "support/Waits.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <sqlite3.h>

using namespace quillo::matrix;
using namespace quillo::test::sync;
using quillo::test::kSlowMs;
using quillo::test::ScriptedServer;

namespace {

const QString me = "@me:hs";
const QString ann = "@ann:hs";
const QString storeName = "quillo-sync:@me:hs|DEV";

std::unique_ptr<Client> openClient(const QString &folder, const QString &homeserver = "http://127.0.0.1:1")
{
    ClientConfig cfg;
    cfg.homeserver = QUrl(homeserver);
    cfg.userId = me;
    cfg.deviceId = "DEV";
    cfg.accessToken = "token";
    auto store = SyncStore::open(folder, storeName);
    if (!store)
        qFatal("store did not open");
    return std::make_unique<Client>(cfg, std::move(store));
}

QString roomName(int i)
{
    return QString("!r%1:hs").arg(i);
}

// `rooms` rooms with `events` messages each; event ids carry the batch's name.
QJsonObject batch(const QString &next, int rooms, int events)
{
    QJsonObject joined;
    for (int i = 0; i < rooms; ++i) {
        RoomBuilder b;
        b.stateEvents = { member(QString("$m%1").arg(i), me, "join") };
        for (int e = 0; e < events; ++e)
            b.timeline.append(text(QString("$%1-%2-%3").arg(next).arg(i).arg(e), ann, "hello", 1000 + e));
        joined.insert(roomName(i), b.json());
    }
    return response(next, joined);
}

QStringList ids(const Room *room)
{
    QStringList out;
    for (const RoomEvent &e : room->timeline().events())
        out << e.eventId;
    return out;
}

// The cache as a fresh start reads it: the token and how many rooms come back.
struct Cached {
    QString nextBatch;
    int rooms = 0;
    QStringList firstRoomIds;
};

Cached readCache(const QString &folder)
{
    auto c = openClient(folder);
    Cached out;
    out.rooms = c->restoreFromCache();
    out.nextBatch = c->store().nextBatch();
    if (const Room *r = c->room(roomName(0)))
        out.firstRoomIds = ids(r);
    return out;
}

} // namespace

class TestSyncWorker : public QObject {
    Q_OBJECT
private slots:
    // A large batch is still being written when the next one is handed over: the cache ends
    // with both, in order.
    void batchesAreStoredInOrder()
    {
        QTemporaryDir dir;
        {
            auto c = openClient(dir.path());
            QSignalSpy stored(&c->syncWorker(), &SyncWorker::stored);
            c->applySync(SyncResponse::fromJson(batch("s1", 300, 20)));
            c->applySync(SyncResponse::fromJson(batch("s2", 1, 3)));
            QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 2, kSlowMs);
            QCOMPARE(stored.at(0).at(0).toString(), "s1");
            QCOMPARE(stored.at(1).at(0).toString(), "s2");
        }
        const Cached cached = readCache(dir.path());
        QCOMPARE(cached.nextBatch, "s2");
        QCOMPARE(cached.rooms, 300);
        QCOMPARE(cached.firstRoomIds.size(), 23);
        QCOMPARE(cached.firstRoomIds.last(), "$s2-0-2");
        QCOMPARE(cached.firstRoomIds.at(19), "$s1-0-19");
    }

    // Answers come from the server one after another and are read on the worker: each is applied
    // once, in the order served, and the loop asks with each answer's token.
    void loopAppliesAnswersInOrder()
    {
        QTemporaryDir dir;
        QList<QByteArray> answers = { QJsonDocument(batch("s1", 50, 30)).toJson(QJsonDocument::Compact),
            QJsonDocument(batch("s2", 2, 1)).toJson(QJsonDocument::Compact) };
        ScriptedServer server([&](const ScriptedServer::Request &r) {
            ScriptedServer::Answer a;
            if (r.target.startsWith("/_matrix/client/versions"))
                a.body = R"({"versions":["v1.12"]})";
            else if (r.target.startsWith("/_matrix/client/v3/sync") && !answers.isEmpty())
                a.body = answers.takeFirst();
            else if (r.target.startsWith("/_matrix/client/v3/sync"))
                a.silent = true;
            return a;
        });
        {
            auto c = openClient(dir.path(), server.baseUrl());
            QSignalSpy stored(&c->syncWorker(), &SyncWorker::stored);
            c->startSync();
            QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 2, kSlowMs);
            auto syncRequests = [&] {
                QStringList since;
                for (const auto &r : server.requests())
                    if (r.target.startsWith("/_matrix/client/v3/sync"))
                        since << QUrlQuery(QUrl(QString::fromUtf8(r.target))).queryItemValue("since");
                return since;
            };
            QTRY_VERIFY_WITH_TIMEOUT(syncRequests().size() >= 3, kSlowMs);
            QCOMPARE(syncRequests().mid(0, 3), QStringList({ "", "s1", "s2" }));
            QCOMPARE(ids(c->room(roomName(0))).size(), 31);
            QCOMPARE(ids(c->room(roomName(0))).last(), "$s2-0-0");
            QCOMPARE(c->syncLoop().since(), "s2");
            c->stop();
        }
        QCOMPARE(readCache(dir.path()).nextBatch, "s2");
    }

    // Signing out while a batch is on the worker: the cache holds the whole batch or none of it,
    // nothing changes it once stop() returned, and once the stores are wiped nothing comes back.
    void stopWhileStoringWritesNothingAfter()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(SyncStore::fileName(storeName));
        {
            auto c = openClient(dir.path());
            c->applySync(SyncResponse::fromJson(batch("s1", 400, 30)));
            c->applySync(SyncResponse::fromJson(batch("s2", 1, 1)));
            c->stop();
            const Cached cached = readCache(dir.path());
            if (cached.nextBatch.isEmpty())
                QCOMPARE(cached.rooms, 0);
            else
                QCOMPARE(cached.rooms, 400);
            // Give a worker that wrongly kept going the time to write: the cache must not move.
            QTest::qWait(300);
            const Cached later = readCache(dir.path());
            QCOMPARE(later.nextBatch, cached.nextBatch);
            QCOMPARE(later.firstRoomIds, cached.firstRoomIds);
            QVERIFY(SyncStore::remove(dir.path(), storeName));
        }
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(file + "-wal"));
    }

    // A batch's events are written while it applies, in a transaction the rest of the batch
    // commits: until then a reader sees none of them, and a halt in between drops them.
    void eventsWaitForTheirBatch()
    {
        QTemporaryDir dir;
        auto reader = SyncStore::open(dir.path(), storeName);
        QVERIFY(reader);
        auto countEvents = [&] {
            int n = 0;
            for (const QString &id : { roomName(0), roomName(1) })
                n += int(reader->loadTimeline(id).events.size());
            return n;
        };
        StoredRoomUpdate room;
        room.roomId = roomName(0);
        room.timeline = { StoredEvent::of(RoomEvent::fromJson(text("$e1", ann, "one", 1000))) };
        StoredBatch rest;
        rest.nextBatch = "s1";
        rest.rooms = { StoredRoomUpdate { .roomId = roomName(0), .membership = "join" } };

        {
            SyncWorker worker(reader->openWriter(), nullptr);
            QSignalSpy stored(&worker, &SyncWorker::stored);
            worker.saveEvents({ room }, 0);
            worker.drain();
            QCOMPARE(countEvents(), 0);
            QCOMPARE(reader->nextBatch(), QString());
            worker.save(rest);
            QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, kSlowMs);
            QCOMPARE(countEvents(), 1);
            QCOMPARE(reader->nextBatch(), "s1");
        }
        {
            SyncWorker worker(reader->openWriter(), nullptr);
            room.roomId = roomName(1);
            room.timeline = { StoredEvent::of(RoomEvent::fromJson(text("$e2", ann, "two", 2000))) };
            worker.saveEvents({ room }, 0);
            worker.drain();
            worker.halt();
            QCOMPARE(countEvents(), 1);
            // The next batch given commits only itself.
            QSignalSpy stored(&worker, &SyncWorker::stored);
            rest.nextBatch = "s2";
            worker.save(rest);
            QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, kSlowMs);
        }
        QCOMPARE(countEvents(), 1);
        QCOMPARE(reader->nextBatch(), "s2");
    }

    // The cache refuses a batch: later ones are not stored over the gap, the rooms in memory have
    // everything, and a restart resumes from the last whole batch.
    void failedStoreLeavesNoGap()
    {
        QTemporaryDir dir;
        {
            auto c = openClient(dir.path());
            QSignalSpy stored(&c->syncWorker(), &SyncWorker::stored);
            QSignalSpy failed(&c->syncWorker(), &SyncWorker::storeFailed);
            c->applySync(SyncResponse::fromJson(batch("s1", 2, 2)));
            QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, kSlowMs);
            // Another connection breaks the table the next batch needs.
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(
                         QFile::encodeName(dir.filePath(SyncStore::fileName(storeName))).constData(), &db),
                SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "ALTER TABLE timeline RENAME TO broken", nullptr, nullptr, nullptr),
                SQLITE_OK);
            c->applySync(SyncResponse::fromJson(batch("s2", 2, 2)));
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kSlowMs);
            QVERIFY(c->syncWorker().cacheBehind());
            QCOMPARE(sqlite3_exec(db, "ALTER TABLE broken RENAME TO timeline", nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(db);
            c->applySync(SyncResponse::fromJson(batch("s3", 2, 2)));
            QCOMPARE(ids(c->room(roomName(0))).size(), 6);
            c->syncWorker().drain();
            QCOMPARE(stored.size(), 1);
        }
        const Cached cached = readCache(dir.path());
        QCOMPARE(cached.nextBatch, "s1");
        QCOMPARE(cached.firstRoomIds, QStringList({ "$s1-0-0", "$s1-0-1" }));
    }
};

QTEST_GUILESS_MAIN(TestSyncWorker)
#include "tst_sync_worker.moc"
