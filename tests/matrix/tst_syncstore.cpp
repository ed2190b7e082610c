// The sync cache: what a restart gets back, repeated batches, gaps, trimming, unusable files.
#include "matrix/Client.h"
#include "matrix/SyncFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo::matrix;
using namespace quillo::test::sync;

namespace {

const QString me = "@me:hs";
const QString ann = "@ann:hs";
const QString roomId = "!r:hs";
// SyncStore derives the file name from this string, so a restart finds the same cache only when it
// opens with the same name. The test for unusable files uses it too, to put its bad file exactly
// where open() will look.
const QString storeName = "quillo-sync:@me:hs|DEV";

// A second call on the same folder plays the part of a restart. No test here starts the sync loop:
// batches go in through applySync(), so the homeserver address is only there to fill the config.
// The helper returns a value, so it cannot use QVERIFY and ends the whole run with qFatal when the
// store does not open.
std::unique_ptr<Client> openClient(const QString &folder)
{
    ClientConfig cfg;
    cfg.homeserver = QUrl("http://127.0.0.1:1");
    cfg.userId = me;
    cfg.deviceId = "DEV";
    auto store = SyncStore::open(folder, storeName);
    if (!store)
        qFatal("store did not open");
    return std::make_unique<Client>(cfg, std::move(store));
}

// Hands the client one batch with the single room roomId in it. `next` is the token the cache
// should hold once the batch is stored, and `extra` carries sections outside the joined room, such
// as account data, invites or presence.
void feed(Client &c, const QString &next, const RoomBuilder &room, const QJsonObject &extra = {})
{
    c.applySync(SyncResponse::fromJson(response(next, {{roomId, room.json()}}, extra)));
}

// Filled by position, so the order of the fields matters: {ann, "online", "lunch"} is user,
// presence, status.
struct PresenceOf
{
    QString user, presence, status;
};

QJsonObject presence(const QList<PresenceOf> &list)
{
    QJsonArray events;
    for (const PresenceOf &p : list)
        events.append(QJsonObject{{"type", "m.presence"}, {"sender", p.user},
                                  {"content", QJsonObject{{"presence", p.presence}, {"status_msg", p.status}}}});
    return {{"events", events}};
}

// Goes through timeline(), which reads the whole stored timeline of a restored room. A test that
// checks timelineLoaded() for false must do so before calling this.
QStringList ids(const Room *room)
{
    QStringList out;
    for (const RoomEvent &e : room->timeline().events())
        out << e.eventId;
    return out;
}

} // namespace

// Each test has its own temporary folder, so none depends on another or on their order. A restart
// is played by letting a block destroy the client and then opening a new one on the same folder,
// which can know only what reached the file.
class TestSyncStore : public QObject
{
    Q_OBJECT
private slots:
    void restartRestoresRooms()
    {
        QTemporaryDir dir;
        {
            auto c = openClient(dir.path());
            RoomBuilder b;
            b.stateEvents = {member("$m1", me, "join", "Me"), member("$m2", ann, "join", "Ann"),
                             state("$n", "m.room.name", "", ann, {{"name", "Lobby"}})};
            b.timeline = {text("$1", ann, "one"), text("$2", ann, "secret"), reaction("$r", me, "$1", "👍")};
            // These counts and the thread counts on the next line are added up by totalUnread(): 4
            // + 2 = 6 notifications and 1 + 1 = 2 highlights, as checked after the restart.
            b.unread = {{"notification_count", 4}, {"highlight_count", 1}};
            b.threadUnread = {{"$root", QJsonObject{{"notification_count", 2}, {"highlight_count", 1}}}};
            b.summary = {{"m.joined_member_count", 2}};
            b.ephemeral = {QJsonObject{{"type", "m.receipt"}, {"content", QJsonObject{{"$1", QJsonObject{{"m.read", QJsonObject{{ann, QJsonObject{{"ts", 9}}}}}}}}}}};
            const QJsonObject extra{
                {"account_data", QJsonObject{{"events", QJsonArray{QJsonObject{{"type", "m.direct"}, {"content", QJsonObject{{ann, QJsonArray{roomId}}}}}}}}},
                {"rooms", QJsonObject{{"invite", QJsonObject{{"!inv:hs", QJsonObject{{"invite_state", QJsonObject{{"events", QJsonArray{
                    state("", "m.room.name", "", ann, {{"name", "Invite me"}}), member("", me, "invite")}}}}}}}}}},
                {"presence", presence({{me, "online", "reading"}, {ann, "online", "lunch"}})}};
            feed(*c, "s1", b, extra);
            // The redaction arrives in a later batch than its target $2, so the copy of $2 already
            // stored has to change too, not just the events of this batch.
            RoomBuilder next;
            next.timeline = {redaction("$x", ann, "$2"), text("$3", me, "three")};
            // Presence comes only when it changes: the newest one of each user must survive.
            feed(*c, "s2", next, {{"presence", presence({{ann, "unavailable", "back soon"}})}});
        }
        auto c = openClient(dir.path());
        // Two rooms come back, the joined one and the invitation, which was given only as
        // invite_state.
        QCOMPARE(c->restoreFromCache(), 2);
        QCOMPARE(c->store().nextBatch(), "s2");
        const Room *room = c->room(roomId);
        QVERIFY(room);
        QCOMPARE(room->displayName(), "Lobby");
        QCOMPARE(room->membership(), "join");
        // A redacted event keeps its place and loses only its content, and the redaction $x is an
        // event of the timeline itself.
        QCOMPARE(ids(room), QStringList({"$1", "$2", "$r", "$x", "$3"}));
        QVERIFY(room->timeline().find("$2")->redacted);
        QVERIFY(!room->timeline().find("$2")->content.contains("body"));
        QCOMPARE(room->relations().reactions("$1").value(0).senders, QStringList({me}));
        QCOMPARE(room->totalUnread().notificationCount, 6);
        QCOMPARE(room->totalUnread().highlightCount, 2);
        QCOMPARE(room->joinedCount(), 2);
        QCOMPARE(room->receipts().get(ann)->eventId, "$1");
        QCOMPARE(room->timeline().prevBatch(), "t0");
        QVERIFY(c->directRoomIds().contains(roomId));
        QCOMPARE(c->room("!inv:hs")->membership(), "invite");
        QCOMPARE(c->room("!inv:hs")->displayName(), "Invite me");
        // The second batch names only ann, so the presence of me must still be the one from the
        // first batch, while ann's is replaced as a whole.
        QCOMPARE(c->presence(me).value("status_msg").toString(), "reading");
        QCOMPARE(c->presence(ann).value("presence").toString(), "unavailable");
        QCOMPARE(c->presence(ann).value("status_msg").toString(), "back soon");
        QVERIFY(c->presenceReceivedAt(ann) > 0);
    }

    // A process killed after storing a batch asks for it again if the token was older: nothing doubles.
    void repeatedBatchIsStoredOnce()
    {
        QTemporaryDir dir;
        RoomBuilder b;
        b.stateEvents = {member("$m1", me, "join")};
        b.timeline = {text("$1", ann, "one"), text("$2", ann, "two")};
        {
            auto c = openClient(dir.path());
            feed(*c, "s1", b);
        }
        {
            auto c = openClient(dir.path());
            c->restoreFromCache();
            // The same batch once more, given to a client that has already restored it: $1 and $2
            // are known from the cache, so neither may be added again.
            feed(*c, "s1", b);
            RoomBuilder next;
            // A partial overlap under a new token: $2 is already there and only $3 is new.
            next.timeline = {text("$2", ann, "two"), text("$3", ann, "three")};
            feed(*c, "s2", next);
            QCOMPARE(ids(c->room(roomId)), QStringList({"$1", "$2", "$3"}));
        }
        // The check above saw the list in memory; this one sees what was written to the file.
        auto c = openClient(dir.path());
        c->restoreFromCache();
        QCOMPARE(ids(c->room(roomId)), QStringList({"$1", "$2", "$3"}));
    }

    void gapAndTrimKeepAContinuousRun()
    {
        QTemporaryDir dir;
        {
            auto c = openClient(dir.path());
            // Set before the first batch, so that trimming applies to all that follow.
            c->store().setKeepPerRoom(5);
            RoomBuilder b;
            b.stateEvents = {member("$m1", me, "join")};
            b.timeline = {text("$old", ann, "old")};
            feed(*c, "s1", b);
            RoomBuilder gap;
            // A limited timeline means the server left out events before $a1. Keeping $old would
            // show it next to $a1 as if nothing lay between them, so it has to go, and g1 becomes
            // the token for paging further back.
            gap.limited = true;
            gap.prevBatch = "g1";
            gap.timeline = {text("$a1", ann, "a"), text("$a2", ann, "a"), text("$a3", ann, "a")};
            feed(*c, "s2", gap);
            // Four batches of one event each: i = 0 gives event $b0 with token p0 under sync token
            // s3, and i = 3 gives $b3 with p3 under s6.
            for (int i = 0; i < 4; ++i) {
                RoomBuilder one;
                one.prevBatch = QString("p%1").arg(i);
                one.timeline = {text(QString("$b%1").arg(i), ann, "b")};
                feed(*c, QString("s%1").arg(3 + i), one);
            }
        }
        auto c = openClient(dir.path());
        c->restoreFromCache();
        // Seven events after the gap; at least five are kept, cut at a batch start with its token.
        const QStringList kept = ids(c->room(roomId));
        QVERIFY(!kept.contains("$old"));
        QVERIFY2(kept.size() >= 5, qPrintable(kept.join(',')));
        QCOMPARE(kept.last(), "$b3");
        // Position of the oldest kept event in the full run after the gap. Batches start at
        // positions 0, 3, 4, 5 and 6, and only those have a token for paging back.
        const int firstPos = int(QStringList({"$a1", "$a2", "$a3", "$b0", "$b1", "$b2", "$b3"}).indexOf(kept.first()));
        // Comparing with the tail of the full run from that position proves that nothing is
        // missing in the middle.
        QCOMPARE(kept, QStringList({"$a1", "$a2", "$a3", "$b0", "$b1", "$b2", "$b3"}).mid(firstPos));
        // Position 0 belongs to the batch with g1, position 3 to p0, position 4 to p1. A cut
        // inside the first batch, at position 1, would ask for "p-2", a token no batch had, and so
        // fail. With at least five of seven events kept, a cut at $b0 is too late, as it leaves
        // four.
        QCOMPARE(c->room(roomId)->timeline().prevBatch(), firstPos == 0 ? QString("g1") : QString("p%1").arg(firstPos - 3));
    }

    // A restart keeps the order the client first learnt of the rooms, whatever touched them since.
    void restartKeepsRoomOrder()
    {
        QTemporaryDir dir;
        QStringList before;
        {
            auto c = openClient(dir.path());
            int n = 0;
            // !z and !a come twice, so a store that ordered rooms by their latest batch would give
            // !m, !z, !b, !a instead of the order of first sight.
            for (const QString id : {"!z:hs", "!a:hs", "!m:hs", "!z:hs", "!b:hs", "!a:hs"}) {
                RoomBuilder b;
                b.stateEvents = {member(QString("$m%1").arg(n), me, "join")};
                b.timeline = {text(QString("$e%1").arg(n), ann, "hi")};
                // n goes up only here, after the event ids were built from it, so the first round
                // has $m0 and $e0 under token s1, and no id repeats between rounds.
                c->applySync(SyncResponse::fromJson(response(QString("s%1").arg(++n), {{id, b.json()}})));
            }
            for (const Room *r : c->rooms())
                before << r->id();
        }
        QCOMPARE(before, QStringList({"!z:hs", "!a:hs", "!m:hs", "!b:hs"}));
        // The second round shows that restoring does not itself disturb the stored order.
        for (int restart = 0; restart < 2; ++restart) {
            auto c = openClient(dir.path());
            c->restoreFromCache();
            QStringList after;
            for (const Room *r : c->rooms())
                after << r->id();
            QCOMPARE(after, before);
        }
    }

    // A restart holds only each room's newest events; whatever needs more reads the rest from the
    // cache on first use, and changes to a room not read yet land on its whole timeline.
    void restartReadsTimelinesWhenNeeded()
    {
        QTemporaryDir dir;
        QStringList all;
        {
            auto c = openClient(dir.path());
            RoomBuilder b;
            b.stateEvents = {member("$m1", me, "join"), member("$m2", ann, "join")};
            // The reaction and its target are among the oldest events, so that they lie outside
            // what a restart holds at first. With 19 more messages and the edit, the room has 22
            // events.
            b.timeline = {text("$0", ann, "zero"), reaction("$r", me, "$0", "👍")};
            all << "$0" << "$r";
            for (int i = 1; i < 20; ++i) {
                b.timeline.append(text(QString("$%1").arg(i), ann, "many"));
                all << QString("$%1").arg(i);
            }
            b.timeline.append(edit("$ed", ann, "$19", "newest", 2000));
            all << "$ed";
            feed(*c, "s1", b);
        }
        {
            auto c = openClient(dir.path());
            c->restoreFromCache();
            const Room *room = c->room(roomId);
            // Has to come before anything that reads the whole timeline, such as ids() or
            // relations(). The checks up to the next timelineLoaded() use recentTimeline() only,
            // which must not cause that read.
            QVERIFY(!room->timelineLoaded());
            QCOMPARE(room->recentTimeline().last()->eventId, "$ed");
            QVERIFY(room->recentTimeline().size() < all.size());
            // The newest message shows with its edit from what is held.
            QCOMPARE(room->withEdits(*room->recentTimeline().find("$19")).content.value("body").toString(), "newest");
            QVERIFY(!room->timelineLoaded());
            // Relations of old events come with the whole timeline.
            QCOMPARE(room->relations().reactions("$0").value(0).senders, QStringList({me}));
            QVERIFY(room->timelineLoaded());
            QCOMPARE(ids(room), all);
            QCOMPARE(room->timeline().prevBatch(), "t0");
        }
        {
            auto c = openClient(dir.path());
            c->restoreFromCache();
            // A live batch redacting an old event, into a room whose timeline was not read.
            RoomBuilder next;
            // $2 is the fourth oldest of the 22 events, and nothing has read the timeline since
            // the restart, so applying the batch has to reach the stored events for the redaction
            // to find its target.
            next.timeline = {redaction("$x", ann, "$2"), text("$new", ann, "new")};
            feed(*c, "s2", next);
            QVERIFY(c->room(roomId)->timeline().find("$2")->redacted);
            QCOMPARE(ids(c->room(roomId)), all + QStringList({"$x", "$new"}));
        }
        // One more restart, to see that the redaction and the new events also reached the file,
        // not just the client that applied them.
        auto c = openClient(dir.path());
        c->restoreFromCache();
        QCOMPARE(ids(c->room(roomId)), all + QStringList({"$x", "$new"}));
        QVERIFY(c->room(roomId)->timeline().find("$2")->redacted);
        QVERIFY(!c->room(roomId)->timeline().find("$2")->content.contains("body"));
    }

    // A restart lists rooms without reading their state back: the name the cache kept is used
    // until the state is read or something the name depends on changes.
    void restartReadsStateWhenNeeded()
    {
        QTemporaryDir dir;
        const QString bob = "@bob:hs";
        auto restart = [&] {
            auto c = openClient(dir.path());
            c->restoreFromCache();
            return c;
        };
        {
            auto c = openClient(dir.path());
            RoomBuilder b;
            b.stateEvents = {member("$m1", me, "join", "Me"), member("$m2", ann, "join", "Ann"),
                             member("$m3", bob, "join", "Bob")};
            b.timeline = {text("$1", ann, "hello")};
            // Three joined members, less the user and the one hero Ann, leave one: "Ann and 1
            // other".
            b.summary = {{"m.heroes", QJsonArray{ann}}, {"m.joined_member_count", 3}};
            feed(*c, "s1", b);
            QCOMPARE(c->room(roomId)->displayName(), "Ann and 1 other");
        }
        {
            auto c = restart();
            const Room *room = c->room(roomId);
            QCOMPARE(room->displayName(), "Ann and 1 other");
            QVERIFY(!room->isEncrypted());
            // Checked after displayName() and isEncrypted(), because both must be answered from
            // what the cache keeps beside the state. If either read the state, listing many rooms
            // would read all of it.
            QVERIFY(!room->state().isLoaded());
            QVERIFY(!room->timelineLoaded());
            // New heroes without new state: the kept name no longer holds.
            RoomBuilder next;
            next.summary = {{"m.heroes", QJsonArray{ann, bob}}};
            feed(*c, "s2", next);
            QCOMPARE(room->displayName(), "Ann and Bob");
        }
        {
            auto c = restart();
            const Room *room = c->room(roomId);
            QCOMPARE(room->displayName(), "Ann and Bob");
            QVERIFY(!room->state().isLoaded());
            // A renamed member lands on the state read back, not on an empty one.
            RoomBuilder next;
            // Only Ann's event is in this batch. Applied to an empty state it would leave one
            // joined member and no name for Bob, hence the count of 3 and "Annie and Bob" below.
            next.stateEvents = {member("$m4", ann, "join", "Annie")};
            feed(*c, "s3", next);
            QVERIFY(room->state().isLoaded());
            QCOMPARE(room->displayName(), "Annie and Bob");
            QCOMPARE(room->state().count("join"), 3);
            // A state event from the state section does not enter the timeline, so the last event
            // is still the message of the first batch.
            QCOMPARE(room->recentTimeline().last()->eventId, "$1");
        }
        auto c = restart();
        const Room *room = c->room(roomId);
        QCOMPARE(room->displayName(), "Annie and Bob");
        // Asking for a member's name needs the state, so this call reads it.
        QCOMPARE(room->state().memberName(bob), "Bob");
        QVERIFY(room->state().isLoaded());
        // In order of user id, not of arrival: the events came as me, ann, bob.
        QCOMPARE(room->state().members("join"), QStringList({ann, bob, me}));
        // Asked again now that the state is loaded: the name worked out from it must equal the one
        // the cache kept.
        QCOMPARE(room->displayName(), "Annie and Bob");
    }

    void outboxSurvivesRestart()
    {
        QTemporaryDir dir;
        auto store = SyncStore::open(dir.path(), storeName);
        QVERIFY(store->saveOutgoing({"txn1", roomId, "m.room.message", {{"body", "hi"}}, "sending", 5}));
        QVERIFY(store->saveOutgoing({"txn2", roomId, "m.room.message", {{"body", "yo"}}, "not_sent", 6}));
        // Closes the first store before the file is opened again. With a plain assignment, the new
        // store would be opened while the old one was still alive.
        store.reset();
        store = SyncStore::open(dir.path(), storeName);
        const QList<OutgoingEvent> out = store->loadOutgoing();
        // Both come back whatever their status, one saved as "sending" and one as "not_sent".
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0].txnId, "txn1");
        QCOMPARE(out[0].content.value("body").toString(), "hi");
        QVERIFY(store->removeOutgoing("txn1"));
        QCOMPARE(store->loadOutgoing().size(), 1);
    }

    void unusableFileIsRefused()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(SyncStore::fileName(storeName)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An SQLite database begins with a fixed header text, which a file of 8192 x characters
        // lacks. It is written before open(), so that open() meets an existing file rather than
        // creating one.
        f.write(QByteArray(8192, 'x'));
        f.close();
        QString error;
        // Calls open() directly, since openClient() would end the run on a refusal. The refusal is
        // a null store along with a message in `error`.
        QVERIFY(!SyncStore::open(dir.path(), storeName, &error));
        QVERIFY(!error.isEmpty());
        // The store kept in memory uses no file, so it is still available when the one on disk is
        // refused.
        QVERIFY(SyncStore::openInMemory());
        // Names cannot escape the folder.
        QVERIFY(!SyncStore::fileName("../../etc/x").contains('/'));
    }
};

// The test class is declared in this source file, so its moc output has to be included after it;
// without that the Q_OBJECT functions would be missing at link time.
QTEST_MAIN(TestSyncStore)
#include "tst_syncstore.moc"
