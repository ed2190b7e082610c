// The room model fed with hand-written sync batches: names, relations, redactions, threads,
// receipts, counts, gaps, and payloads that are malformed on purpose.
#include "matrix/Client.h"
#include "matrix/SyncFixtures.h"
#include "matrix/events/Contents.h"
#include "matrix/events/EventReader.h"

#include <QTest>

using namespace quillo::matrix;
using namespace quillo::test::sync;

namespace {

const QString me = "@me:hs";
const QString ann = "@ann:hs";
const QString bob = "@bob:hs";
const QString roomId = "!r:hs";

// The homeserver address is a placeholder: the tests here hand their batches straight to
// applySync() and expect nothing from a server. The store lives in memory, so each test starts
// with no rooms.
std::unique_ptr<Client> makeClient()
{
    ClientConfig cfg;
    cfg.homeserver = QUrl("http://127.0.0.1:1");
    cfg.userId = me;
    cfg.deviceId = "DEV";
    return std::make_unique<Client>(cfg, SyncStore::openInMemory());
}

// Applies one batch that holds a single room. Calls on the same client add up, so a later batch
// needs to carry just what changed; the second argument is the batch's next token.
void feed(Client &c, const QString &next, const RoomBuilder &room, const QJsonObject &extra = {})
{
    c.applySync(SyncResponse::fromJson(response(next, {{roomId, room.json()}}, extra)));
}

// Three joined members and an empty timeline, which each test fills with its own events before
// feeding.
RoomBuilder basicRoom()
{
    RoomBuilder b;
    b.stateEvents = {member("$m1", me, "join", "Me"), member("$m2", ann, "join", "Ann"), member("$m3", bob, "join", "Bob")};
    return b;
}

// Gives an empty string when the body is missing or not a string, as in a redacted event.
QString bodyOf(const RoomEvent &e)
{
    return e.content.value("body").toString();
}

} // namespace

// Each test builds a room, feeds it to a fresh client and reads the result back through Room.
// Where signals are recorded, the connection is usually made after the first feed, so that the
// list holds the effects of the later batch alone.
class TestRooms : public QObject
{
    Q_OBJECT
private slots:
    // Member names are read from an event's bytes for the name counts; they must agree with
    // what the parsed content says, or names would be counted under one spelling and looked up
    // under another.
    void memberNamesAgreeWithTheParsedContent_data()
    {
        // Single quotes stand for double quotes, for legibility.
        const auto json = [](const char *text) { return QByteArray(text).replace('\'', '"'); };
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << json("{'type':'m.room.member','content':{'membership':'join','displayname':'Ana'}}");
        QTest::newRow("no name") << json("{'content':{'membership':'leave'}}");
        // A name of the wrong type has to come out the same from both readers, whatever each makes
        // of it.
        QTest::newRow("name not a string") << json("{'content':{'membership':'join','displayname':7}}");
        QTest::newRow("content not an object") << json("{'content':'join'}");
        QTest::newRow("escapes") << json("{'content':{'membership':'join','displayname':'A\\u00f1a \\\"\\ud83d\\ude00\\\"'}}");
        // Both readers must settle on the same one of the two names. The row does not fix which,
        // as the test compares them with each other.
        QTest::newRow("repeated keys") << json("{'content':{'displayname':'a','membership':'join','displayname':'b'}}");
        // The first "content" in the bytes is nested inside "unsigned". A reader that took the
        // first match at any depth would report a ban where the event is an invite.
        QTest::newRow("nested content key") << json("{'unsigned':{'content':{'membership':'ban'}},'content':{'membership':'invite'}}");
    }
    void memberNamesAgreeWithTheParsedContent()
    {
        QFETCH(QByteArray, bytes);
        const std::optional<MemberNames> fast = readMemberNames(bytes);
        QVERIFY(fast);
        // The slow path serves as the reference: the content is parsed as a whole and turned into
        // a MemberContent, and the direct reader has to match it field by field.
        const MemberContent parsed = MemberContent::fromJson(LazyJsonObject::fromBytes(bytes, "content").object());
        QCOMPARE(fast->membership, parsed.membership);
        QCOMPARE(fast->displayName, parsed.displayName);
    }
    void memberNamesOfBrokenBytesAreNone()
    {
        // One case each for bytes that end too early, bytes that go on after the object, and a top
        // level that is not an object. The first two begin with a readable content, so finding it
        // is not enough: the reader has to check the input to its end.
        QVERIFY(!readMemberNames("{\"content\":{\"membership\":\"join\""));
        QVERIFY(!readMemberNames("{\"content\":{}} trailing"));
        QVERIFY(!readMemberNames("[1]"));
    }

    void displayName_data()
    {
        QTest::addColumn<QJsonArray>("stateEvents");
        QTest::addColumn<QJsonObject>("summary");
        QTest::addColumn<QString>("expected");

        // Shared start for several rows. Those that need more state copy it first, so the rows do
        // not affect each other.
        const QJsonArray two{member("$a", me, "join", "Me"), member("$b", ann, "join", "Ann")};
        QTest::newRow("name wins") << (QJsonArray(two) << state("$n", "m.room.name", "", ann, {{"name", "Lobby"}})
                                                       << state("$c", "m.room.canonical_alias", "", ann, {{"alias", "#x:hs"}}))
                                   << QJsonObject() << "Lobby";
        // A name made of blanks counts as no name, so the alias is next in line.
        QTest::newRow("blank name falls to alias") << (QJsonArray(two) << state("$n", "m.room.name", "", ann, {{"name", "  "}})
                                                                       << state("$c", "m.room.canonical_alias", "", ann, {{"alias", "#x:hs"}}))
                                                   << QJsonObject() << "#x:hs";
        QTest::newRow("one other") << two << QJsonObject() << "Ann";
        // The invited member counts among the others, and having no display name is shown by user
        // id.
        QTest::newRow("three others") << (QJsonArray(two) << member("$c", bob, "join", "Bob") << member("$d", "@cid:hs", "invite"))
                                      << QJsonObject() << "Ann, Bob and @cid:hs";
        // The counts come from the summary, not from the two members known here: 5 joined and 1
        // invited make 6, less the user 5. Ann is named, which leaves 4 others.
        QTest::newRow("heroes and others")
            << two << QJsonObject{{"m.heroes", QJsonArray{ann}}, {"m.joined_member_count", 5}, {"m.invited_member_count", 1}}
            << "Ann and 4 others";
        // When two members share a name, both get their id added, not just the second one.
        QTest::newRow("same display name told apart")
            << (QJsonArray(two) << member("$c", bob, "join", "Ann")) << QJsonObject() << "Ann (@ann:hs) and Ann (@bob:hs)";
        // With nobody else left in the room, the name recalls who was there. The next row has no
        // former member to recall and so ends at the plain text.
        QTest::newRow("alone after others left")
            << QJsonArray{member("$a", me, "join", "Me"), member("$b", ann, "leave", "Ann")} << QJsonObject() << "Empty room (was Ann)";
        QTest::newRow("alone") << QJsonArray{member("$a", me, "join", "Me")} << QJsonObject() << "Empty room";
    }
    void displayName()
    {
        QFETCH(QJsonArray, stateEvents);
        QFETCH(QJsonObject, summary);
        auto c = makeClient();
        RoomBuilder b;
        b.stateEvents = stateEvents;
        b.summary = summary;
        feed(*c, "s1", b);
        QTEST(c->room(roomId)->displayName(), "expected");
    }

    void editsOnlyByOriginalSender()
    {
        auto c = makeClient();
        RoomBuilder b = basicRoom();
        // The forged edit has the newest timestamp, so if the sender were not compared with the
        // original's it would win and the body would read "pwned".
        b.timeline = {text("$orig", ann, "helo", 1000), edit("$e1", ann, "$orig", "hello", 2000),
                      edit("$forged", bob, "$orig", "pwned", 3000)};
        feed(*c, "s1", b);
        const Room *room = c->room(roomId);
        const RoomEvent *orig = room->timeline().find("$orig");
        QVERIFY(orig);
        QCOMPARE(bodyOf(room->withEdits(*orig)), "hello");

        // A later edit by the sender wins; redacting it falls back to the one before.
        RoomBuilder next;
        next.timeline = {edit("$e2", ann, "$orig", "hello!", 4000)};
        feed(*c, "s2", next);
        // The event is looked up again after each batch, not read through the pointer taken
        // earlier, since a batch may change what the timeline holds.
        QCOMPARE(bodyOf(room->withEdits(*room->timeline().find("$orig"))), "hello!");
        // The redaction names the edit, not the message. Of the sender's two edits $e1 is left, so
        // the body goes back to "hello" and not all the way to "helo".
        next.timeline = {redaction("$x", ann, "$e2")};
        feed(*c, "s3", next);
        QCOMPARE(bodyOf(room->withEdits(*room->timeline().find("$orig"))), "hello");
    }

    void reactionsCountEachSenderOnceAndRedact()
    {
        auto c = makeClient();
        RoomBuilder b = basicRoom();
        // Bob sends the same key twice under two event ids. That must give one entry for him, with
        // the senders listed in order of arrival.
        b.timeline = {text("$m", ann, "hi"), reaction("$r1", bob, "$m", "👍"), reaction("$r2", bob, "$m", "👍"),
                      reaction("$r3", me, "$m", "👍"), reaction("$r4", ann, "$m", "🎉")};
        feed(*c, "s1", b);
        QList<Reaction> rs = c->room(roomId)->relations().reactions("$m");
        QCOMPARE(rs.size(), 2);
        QCOMPARE(rs[0].key, "👍");
        QCOMPARE(rs[0].senders, QStringList({bob, me}));

        RoomBuilder next;
        // Taking away the sole 🎉 must remove the whole entry, not leave it behind with no senders,
        // while 👍 loses one of its two.
        next.timeline = {redaction("$x1", me, "$r3"), redaction("$x2", ann, "$r4")};
        feed(*c, "s2", next);
        rs = c->room(roomId)->relations().reactions("$m");
        QCOMPARE(rs.size(), 1);
        QCOMPARE(rs[0].senders, QStringList({bob}));
    }

    void redactionStripsContent()
    {
        auto c = makeClient();
        RoomBuilder b = basicRoom();
        b.timeline = {text("$m", ann, "secret"), state("$t", "m.room.topic", "", ann, {{"topic", "old topic"}})};
        feed(*c, "s1", b);
        QStringList seen;
        connect(c.get(), &Client::redacted, this, [&](const QString &, const QString &id) { seen << id; });
        RoomBuilder next;
        // Three targets that behave differently: a message loses its content, a state event also
        // takes the topic out of the room's current state, and an id the room does not hold
        // changes nothing and sends no signal.
        next.timeline = {redaction("$x", ann, "$m"), redaction("$y", ann, "$t"), redaction("$z", ann, "$unknown")};
        feed(*c, "s2", next);
        const RoomEvent *m = c->room(roomId)->timeline().find("$m");
        QVERIFY(m->redacted);
        QVERIFY(m->content.isEmpty());
        QCOMPARE(c->room(roomId)->state().topic(), QString());
        QCOMPARE(seen, QStringList({"$m", "$t"}));
    }

    void threadsCombineBundleAndLiveReplies()
    {
        auto c = makeClient();
        RoomBuilder b = basicRoom();
        QJsonObject root = text("$root", ann, "root", 1000);
        // The server's summary of the thread comes inside the root event: two replies so far, the
        // latest being $t2, and none by the user.
        root.insert("unsigned", QJsonObject{{"m.relations", QJsonObject{{"m.thread", QJsonObject{
            {"count", 2}, {"current_user_participated", false},
            {"latest_event", threadReply("$t2", bob, "$root", "two", 3000)}}}}}});
        // The bundle already counts $t2, which also arrives in the same batch.
        b.timeline = {root, threadReply("$t2", bob, "$root", "two", 3000)};
        feed(*c, "s1", b);
        auto t = c->room(roomId)->relations().thread("$root");
        QVERIFY(t);
        // Still 2. Adding the live $t2 on top of the bundle that already includes it would give 3.
        QCOMPARE(t->replyCount, 2);
        QVERIFY(!t->participated);

        QStringList replies;
        connect(c.get(), &Client::threadReply, this, [&](const QString &, const QString &rootId, const RoomEvent &e) {
            replies << rootId + "/" + e.eventId;
        });
        RoomBuilder next;
        // A new reply by the user moves three things at once: the count goes to 3, the latest
        // event becomes $t3 and the thread counts as participated in.
        next.timeline = {threadReply("$t3", me, "$root", "three", 4000)};
        feed(*c, "s2", next);
        t = c->room(roomId)->relations().thread("$root");
        QCOMPARE(t->replyCount, 3);
        QCOMPARE(t->latestEventId, "$t3");
        QVERIFY(t->participated);
        QCOMPARE(replies, QStringList({"$root/$t3"}));

        next.timeline = {redaction("$x", me, "$t3")};
        feed(*c, "s3", next);
        // Redacting a reply takes it off the count again, even though the count began from the
        // server's bundle.
        QCOMPARE(c->room(roomId)->relations().thread("$root")->replyCount, 2);
    }

    void limitedBatchStartsNewRunAndRepeatsAreIgnored()
    {
        auto c = makeClient();
        RoomBuilder b = basicRoom();
        b.timeline = {text("$1", ann, "one"), text("$2", ann, "two")};
        b.prevBatch = "p1";
        feed(*c, "s1", b);
        int live = 0;
        connect(c.get(), &Client::liveEvent, this, [&] { ++live; });
        RoomBuilder again;
        // The batch overlaps the one before. $2 is already held, so it is neither announced nor
        // added again: one live event, for $3, and three events in total.
        again.timeline = {text("$2", ann, "two"), text("$3", ann, "three")};
        feed(*c, "s2", again);
        QCOMPARE(live, 1);
        QCOMPARE(c->room(roomId)->timeline().size(), 3);

        RoomBuilder gap;
        // A limited batch means that events are missing between the old run and this one. The old
        // three are dropped so that the timeline has no hidden hole, and the token to page back
        // from becomes this batch's own.
        gap.limited = true;
        gap.prevBatch = "p9";
        gap.timeline = {text("$9", ann, "nine")};
        feed(*c, "s3", gap);
        const Timeline &t = c->room(roomId)->timeline();
        QCOMPARE(t.size(), 1);
        QCOMPARE(t.events().first().eventId, "$9");
        QCOMPARE(t.prevBatch(), "p9");
    }

    // A batch takes effect event by event, in order, whether it starts the room's run or adds to
    // it: a repeated id is held once, and a redaction hits only what came before it.
    void batchTakesEffectInOrder_data()
    {
        QTest::addColumn<bool>("firstBatch");
        QTest::newRow("starts the run") << true;
        QTest::newRow("adds to the run") << false;
    }

    void batchTakesEffectInOrder()
    {
        QFETCH(bool, firstBatch);
        auto c = makeClient();
        QStringList live;
        connect(c.get(), &Client::liveEvent, this, [&](const QString &, const RoomEvent &e) { live << e.eventId; });
        RoomBuilder b = basicRoom();
        // The second row gives the room a run to add to. The builder is then reset so that the
        // members are not sent again, and the live list is cleared so that both rows expect the
        // same ids from the batch under test.
        if (!firstBatch) {
            b.timeline = {text("$0", ann, "zero")};
            feed(*c, "s0", b);
            b = RoomBuilder();
            live.clear();
        }
        // Traced in order: $early points at $2, which is not there yet, and so does nothing; $1
        // and $2 are added; the second $1 is a repeat and is dropped; $late then redacts the first
        // $1.
        b.timeline = {redaction("$early", ann, "$2"), text("$1", ann, "one"), text("$2", ann, "two"),
                      text("$1", ann, "one again"), redaction("$late", ann, "$1")};
        feed(*c, "s1", b);
        QStringList held;
        for (const RoomEvent &e : c->room(roomId)->timeline().events())
            held << e.eventId;
        // Five events went in and four are held. The redactions are timeline events of their own
        // and stay in the list.
        const QStringList batch {"$early", "$1", "$2", "$late"};
        QCOMPARE(held, firstBatch ? batch : QStringList {"$0"} + batch);
        QCOMPARE(live, batch);
        const Timeline &t = c->room(roomId)->timeline();
        QVERIFY(t.find("$1")->redacted);
        QVERIFY(!t.find("$2")->redacted);
        QCOMPARE(bodyOf(*t.find("$2")), "two");
    }

    void receiptsTypingAndCounts()
    {
        auto c = makeClient();
        RoomBuilder b = basicRoom();
        b.timeline = {text("$1", ann, "one")};
        b.unread = {{"notification_count", 2}, {"highlight_count", 1}};
        b.threadUnread = {{"$root", QJsonObject{{"notification_count", 3}, {"highlight_count", 0}}}};
        // Three kinds of receipt on one event: Ann's public one without a thread, Bob's public one
        // inside a thread and the user's private one.
        b.ephemeral = {
            QJsonObject{{"type", "m.receipt"}, {"content", QJsonObject{{"$1", QJsonObject{
                {"m.read", QJsonObject{{ann, QJsonObject{{"ts", 5}}}, {bob, QJsonObject{{"ts", 6}, {"thread_id", "$root"}}}}},
                {"m.read.private", QJsonObject{{me, QJsonObject{{"ts", 7}}}}}}}}}},
            QJsonObject{{"type", "m.typing"}, {"content", QJsonObject{{"user_ids", QJsonArray{ann, me}}}}},
        };
        feed(*c, "s1", b);
        const Room *room = c->room(roomId);
        QCOMPARE(room->receipts().get(ann)->eventId, "$1");
        // Bob's receipt belongs to a thread, so asking without one must not find it. The next line
        // names the thread and does.
        QVERIFY(!room->receipts().get(bob));
        QCOMPARE(room->receipts().get(bob, "m.read", "$root")->eventId, "$1");
        QCOMPARE(room->receipts().get(me, "m.read.private")->ts, 7);
        // Bob counts as a reader even though his receipt is for a thread, but the user's private
        // receipt does not add them to the list.
        QCOMPARE(room->receipts().readersOf("$1"), QStringList({ann, bob}));
        QCOMPARE(room->typing(), QStringList({ann, me}));
        // 2 for the room itself and 3 for the thread make 5. The highlights add up the same way, 1
        // and 0.
        QCOMPARE(room->totalUnread().notificationCount, 5);
        QCOMPARE(room->totalUnread().highlightCount, 1);

        // Counts that come back without a thread mean that thread was read.
        RoomBuilder next;
        // The batch sends zero for the room and leaves the thread out. If the old thread count
        // were kept, the total would still be 3.
        next.unread = {{"notification_count", 0}, {"highlight_count", 0}};
        feed(*c, "s2", next);
        QCOMPARE(room->totalUnread().notificationCount, 0);
    }

    void malformedPayloadsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("rooms is an array") << QByteArray(R"({"next_batch":"n","rooms":[1,2]})");
        QTest::newRow("join entry not object") << QByteArray(R"({"next_batch":"n","rooms":{"join":{"!r:hs":"x"}}})");
        // Mixes wrong types at several depths. The negative member count must not spoil the room's
        // name, and the "9" sent as a string must not be taken for nine notifications.
        QTest::newRow("events wrong types") << QByteArray(
            R"({"next_batch":"n","rooms":{"join":{"!r:hs":{"timeline":{"events":[1,"x",null,{"type":5},{"type":"m.room.message","content":"no"}],"limited":"yes","prev_batch":7},"state":{"events":{"a":1}},"ephemeral":{"events":[{"type":"m.receipt","content":{"$e":{"m.read":{"@u:hs":"bad"}}}},{"type":"m.typing","content":{"user_ids":"nobody"}}]},"summary":{"m.heroes":"x","m.joined_member_count":-5},"unread_notifications":{"notification_count":"9"}}}}})");
        // Events that look right from outside but carry content of the wrong type: a membership
        // that is a list, a redaction with a number for its target and a reaction with no sender
        // at all.
        QTest::newRow("member content garbage") << QByteArray(
            R"({"next_batch":"n","rooms":{"join":{"!r:hs":{"state":{"events":[{"type":"m.room.member","state_key":"@a:hs","event_id":"$1","sender":"@a:hs","content":{"membership":["join"],"displayname":{}}}]},"timeline":{"events":[{"type":"m.room.redaction","event_id":"$2","sender":"@a:hs","content":{"redacts":7}},{"type":"m.reaction","event_id":"$3","content":{"m.relates_to":{"rel_type":"m.annotation","event_id":9}}}]}}}}})");
        // The key count is a word where a number belongs. It must be left out, not stored as zero,
        // because the test expects no counts at all.
        QTest::newRow("crypto fields wrong") << QByteArray(
            R"({"next_batch":"n","to_device":{"events":"x"},"device_lists":{"changed":[1,"@a:hs"]},"device_one_time_keys_count":{"signed_curve25519":"many"},"presence":{"events":[{"sender":3}]}})");
    }
    void malformedPayloadsAreIgnored()
    {
        QFETCH(QByteArray, payload);
        auto c = makeClient();
        const SyncResponse r = SyncResponse::fromJson(QJsonDocument::fromJson(payload).object());
        QCOMPARE(r.nextBatch, "n");
        // Broken parts do not make the batch fail: it has to be accepted, since a client that
        // refused it would not get past it to the next token.
        QVERIFY(c->applySync(SyncResponse::fromJson(QJsonDocument::fromJson(payload).object())));
        // Some rows leave no room behind, which is fine. If there is one, it must still have a
        // name to show.
        if (Room *room = c->room(roomId)) {
            QVERIFY(!room->displayName().isEmpty());
            QVERIFY(room->totalUnread().notificationCount == 0);
        }
        QVERIFY(r.crypto.oneTimeKeyCounts.isEmpty());
    }
};

QTEST_MAIN(TestRooms)
#include "tst_rooms.moc"
