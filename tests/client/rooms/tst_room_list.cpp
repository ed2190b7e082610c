// The room and space lists built from synced state: previews, DM collapsing, ordering, invites,
// spaces and rights; the muting transitions, room links and the exact creation bodies.
#include "RoomsFixture.h"
#include "client/rooms/DirectUpdate.h"
#include "client/rooms/MessagePreview.h"
#include "client/rooms/RoomCreation.h"
#include "client/rooms/RoomItemCache.h"
#include "client/rooms/RoomList.h"
#include "client/rooms/RoomMuting.h"
#include "client/rooms/RoomReads.h"

#include <QLocale>
#include <QTest>

using namespace quillo;
using namespace quillo::client;
using namespace quillo::test::rooms;

namespace {

// The ids share the server hs.example, so rooms and people on other.org are the ones that count as
// external.
const QString me = "@me:hs.example";
const QString ann = "@ann:hs.example";
const QString bob = "@bob:hs.example";

// The timestamp matters: it becomes the room's `lastTs`, which decides the order of the list and
// which of two direct rooms is kept.
QJsonObject msg(const QString &id, const QString &sender, const QString &msgtype, const QString &body, qint64 ts)
{
    return ev(id, "m.room.message", sender, {{"msgtype", msgtype}, {"body", body}}, ts);
}

// Fills in just the id and what the collapsing rows vary: direct flag, partner, time and
// invitation. An empty partner stands for a direct room whose other person is unknown.
RoomItem item(const QString &id, bool direct, const QString &partner, qint64 ts, bool invite = false)
{
    RoomItem r;
    r.id = id;
    r.isDirect = direct;
    r.dmUserId = partner;
    r.lastTs = ts;
    r.pendingInvite = invite;
    return r;
}

// Reduces the items to their ids, so one comparison checks both which rooms were kept and their
// order.
QStringList ids(const QList<RoomItem> &items)
{
    QStringList out;
    for (const RoomItem &r : items)
        out << r.id;
    return out;
}

} // namespace

class TestRoomList : public QObject
{
    Q_OBJECT
private slots:
    // Each row is the timeline of one room and the preview expected for it. `threePeople` adds
    // Bob, which turns the one-to-one room into a group, where previews name the sender.
    void previews_data()
    {
        QTest::addColumn<QJsonArray>("timeline");
        QTest::addColumn<bool>("threePeople");
        QTest::addColumn<QString>("preview");
        QTest::newRow("none") << QJsonArray{} << false << "";
        // The Markdown marks are dropped, and with only one other person no sender name is put in
        // front.
        QTest::newRow("dm text alone") << QJsonArray{msg("$1", ann, "m.text", "**hi** there", 10)} << false << "hi there";
        QTest::newRow("own message") << QJsonArray{msg("$1", me, "m.text", "sent", 10)} << false << "You: sent";
        // The member is called "Ann Smith"; the group preview uses the first word only.
        QTest::newRow("first name in a group")
            << QJsonArray{msg("$1", ann, "m.text", "hello", 10)} << true << "Ann: hello";
        // The quoted lines at the start and the blank line after them are the reply fallback; only
        // the text that follows is previewed.
        QTest::newRow("reply previews the answer")
            << QJsonArray{msg("$1", ann, "m.text", "> <@bob:hs.example> question\n\nthe answer", 10)} << false << "the answer";
        // "**" leaves nothing once its marks are removed, so the search goes back to the message
        // at 10 instead of showing an empty preview.
        QTest::newRow("empty after reduction is skipped")
            << QJsonArray{msg("$1", ann, "m.text", "older", 10), msg("$2", ann, "m.text", "**", 20)} << false << "older";
        // Media messages show a fixed label; the file name in the body does not appear.
        QTest::newRow("photo") << QJsonArray{msg("$1", ann, "m.image", "cat.png", 10)} << false << "📷 Photo";
        QTest::newRow("video, audio, file")
            << QJsonArray{msg("$1", ann, "m.file", "a.pdf", 10)} << false << "📎 File";
        // The reaction is newer (20 against 10) but is not a message, so it must not hide the
        // text.
        QTest::newRow("other events ignored")
            << QJsonArray{msg("$1", ann, "m.text", "text", 10), ev("$2", "m.reaction", ann, {}, 20)} << false << "text";
        // The body is left in place on purpose of the check: the `redacted_because` entry alone
        // must be enough to skip the event.
        QJsonObject redacted = msg("$2", ann, "m.text", "gone", 20);
        redacted.insert("unsigned", QJsonObject{{"redacted_because", QJsonObject{{"type", "m.room.redaction"}}}});
        QTest::newRow("redacted skipped") << QJsonArray{msg("$1", ann, "m.text", "kept", 10), redacted} << false << "kept";
        // The edit is an event of its own that points at $1. The preview has to show the new text,
        // neither the typo nor a second message.
        const QJsonObject fix = edit("$3", ann, "$1", "fixed", 30);
        QTest::newRow("edit shows through the original")
            << QJsonArray{msg("$1", ann, "m.text", "typo", 10), fix} << false << "fixed";
        // No decryption failure is recorded on the encrypted event, so it is passed over and the
        // older text stays. With a failure recorded it gets its own label, as
        // failedDecryptionPreview checks.
        QTest::newRow("undecrypted without a seam counts as waiting")
            << QJsonArray{msg("$1", ann, "m.text", "before", 10), ev("$2", "m.room.encrypted", ann, {{"algorithm", "x"}}, 20)}
            << false << "before";
    }
    // Takes the whole path from sync batch to listed room, so the sender names come from synced
    // member events and not from values handed in by the test.
    void previews()
    {
        QFETCH(QJsonArray, timeline);
        QFETCH(bool, threePeople);
        QFETCH(QString, preview);
        auto c = makeClient(me);
        QList<QPair<QString, QString>> others{{ann, "Ann Smith"}};
        if (threePeople)
            others.append({bob, "Bob"});
        RoomBuilder b = roomWith(me, others);
        b.timeline = timeline;
        Batch().joined("!r:hs.example", b).apply(*c);
        const QList<RoomItem> items = listRooms(c.get());
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].preview, preview);
    }

    // Works on a bare room without a client, since the failure has to be set on the event by hand.
    // The room has no member events, so the sender appears as "ann", the local part of the id.
    void failedDecryptionPreview()
    {
        matrix::Room room("!r:hs.example", me);
        matrix::RoomEvent e = matrix::RoomEvent::fromJson(ev("$1", "m.room.encrypted", ann, {{"algorithm", "x"}}, 10));
        e.decryptionFailure = "no key";
        matrix::RoomChanges changes;
        room.applyTimelineEvent(e, changes);
        QCOMPARE(lastMessagePreview(room, false), "ann: 🔒 Encrypted message");
    }

    // Direct rooms with the same partner are reduced to one. The rows fix which one survives and
    // where it stands in the result.
    void collapse_data()
    {
        QTest::addColumn<QList<RoomItem>>("items");
        QTest::addColumn<QStringList>("kept");
        // b (20) beats a (10) but keeps its own place in the list instead of taking a's, hence x
        // before b.
        QTest::newRow("newer replaces, moves to the end")
            << QList<RoomItem>{item("a", true, ann, 10), item("x", false, "", 5), item("b", true, ann, 20)} << QStringList{"x", "b"};
        // Only a strictly newer room replaces the one already kept; on a tie the earlier entry
        // wins.
        QTest::newRow("equal keeps the first")
            << QList<RoomItem>{item("a", true, ann, 10), item("b", true, ann, 10)} << QStringList{"a"};
        QTest::newRow("older dropped") << QList<RoomItem>{item("a", true, ann, 30), item("b", true, ann, 10)} << QStringList{"a"};
        // The invitation i is newer than a (50 against 10) and has the same partner, yet neither
        // removes the other. Two empty partners, n and m, do not count as the same person.
        QTest::newRow("invites and partnerless kept")
            << QList<RoomItem>{item("a", true, ann, 10), item("i", true, ann, 50, true), item("n", true, "", 1), item("m", true, "", 2)}
            << QStringList{"a", "i", "n", "m"};
        QTest::newRow("not direct never collapses")
            << QList<RoomItem>{item("a", false, ann, 10), item("b", false, ann, 20)} << QStringList{"a", "b"};
        // Partners are compared separately: c (11) replaces a (10) for Ann, while Bob's b is
        // untouched.
        QTest::newRow("two partners")
            << QList<RoomItem>{item("a", true, ann, 10), item("b", true, bob, 10), item("c", true, ann, 11)}
            << QStringList{"b", "c"};
    }
    void collapse()
    {
        QFETCH(QList<RoomItem>, items);
        QFETCH(QStringList, kept);
        QCOMPARE(ids(collapseDirectDuplicates(items)), kept);
    }

    // One sync brings two direct rooms with Ann, a channel, a room whose invitee has not joined, a
    // space and an invitation. A second sync tags one room, and then the finished records are
    // checked field by field.
    void listBuildsRecords()
    {
        auto c = makeClient(me);
        RoomBuilder dm1 = roomWith(me, {{ann, "Ann"}});
        dm1.timeline = {msg("$a", ann, "m.text", "first dm", 100)};
        RoomBuilder dm2 = roomWith(me, {{ann, "Ann"}});
        dm2.timeline = {msg("$b", ann, "m.text", "second dm", 100)};
        RoomBuilder channel = roomWith(me, {{ann, "Ann"}, {bob, "Bob"}});
        channel.stateEvents.append(state("$n", "m.room.name", "", me, {{"name", "General"}}));
        channel.stateEvents.append(state("$t", "m.room.topic", "", me, {{"topic", "chat"}}));
        channel.stateEvents.append(state("$e", "m.room.encryption", "", me, {{"algorithm", "m.megolm.v1.aes-sha2"}}));
        channel.stateEvents.append(state("$r", "m.room.retention", "", me, {{"max_lifetime", 86400000}}));
        channel.stateEvents.append(state("$p1", "m.space.parent", "!s1:hs.example", me, {{"via", QJsonArray{"hs.example"}}}));
        // The second of two parents is marked canonical, so it must win over the first;
        // `parentSpaceId` is checked for !s2 below.
        channel.stateEvents.append(state("$p2", "m.space.parent", "!s2:hs.example", me, {{"via", QJsonArray{"hs.example"}}, {"canonical", true}}));
        // Only Ann is listed under `users`, which leaves me at level 0, below the 50 that state
        // events need.
        channel.stateEvents.append(state("$pl", "m.room.power_levels", "", ann, {{"users", QJsonObject{{ann, 100}}}, {"state_default", 50}}));
        channel.timeline = {msg("$c", bob, "m.text", "newest", 300)};
        channel.unread = {{"notification_count", 2}, {"highlight_count", 1}};
        // Thread counts arrive apart from the room's own counts and have to be added to them.
        channel.threadUnread = {{"$root", QJsonObject{{"notification_count", 3}, {"highlight_count", 1}}}};
        RoomBuilder pending = roomWith(me, {});
        // Zed is invited but not joined, so the room is direct with its partner still pending.
        pending.stateEvents.append(member("$inv", "@zed:other.org", "invite", "Zed"));
        pending.timeline = {msg("$d", me, "m.text", "hello?", 50)};
        RoomBuilder space = roomWith(me, {});
        // Relies on roomWith putting the create event first. Replacing index 0 sets the room type;
        // appending a second create event would leave two in the state.
        space.stateEvents[0] = state("$create", "m.room.create", "", me, {{"type", "m.space"}});

        Batch()
            .joined("!dm1:hs.example", dm1)
            .joined("!chan:other.org", channel)
            .joined("!dm2:hs.example", dm2)
            .joined("!pending:hs.example", pending)
            .joined("!space:hs.example", space)
            .invited("!inv:hs.example", {state("", "m.room.member", me, bob, {{"membership", "invite"}, {"is_direct", true}}),
                                         state("", "m.room.name", "", bob, {{"name", "Secret"}})})
            .apply(*c);
        // Tags come as room account data.
        RoomBuilder tagged;
        // `Batch` carries global account data only, so the tag is inserted into the room's JSON by
        // hand. The room's events are sent again with the same ids and times.
        QJsonObject withTag = dm2.json();
        withTag.insert("account_data", QJsonObject{{"events", QJsonArray{QJsonObject{
                                           {"type", "m.tag"}, {"content", QJsonObject{{"tags", QJsonObject{{"m.favourite", QJsonObject{{"order", 0.5}}}}}}}}}}});
        c->applySync(matrix::SyncResponse::fromJson(QJsonObject{{"next_batch", "tag"}, {"rooms", QJsonObject{{"join", QJsonObject{{"!dm2:hs.example", withTag}}}}}}));

        // The expected order falls with the last message: 300, 100, 50, and last the invitation,
        // whose time is 0.
        const QList<RoomItem> items = listRooms(c.get());
        // dm2 equals dm1 in time and was learnt later: dm1 stays; the space is not listed.
        QCOMPARE(ids(items), (QStringList{"!chan:other.org", "!dm1:hs.example", "!pending:hs.example", "!inv:hs.example"}));
        const RoomItem &chan = items[0];
        QCOMPARE(chan.name, "General");
        QVERIFY(!chan.isDirect);
        QCOMPARE(chan.lastTs, 300);
        // 2 from the room plus 3 from the thread; the highlights below are 1 + 1 = 2.
        QCOMPARE(chan.unread, 5);
        QCOMPARE(chan.mentionHighlight, 2);
        QCOMPARE(chan.topic, "chat");
        QCOMPARE(chan.memberCount, 3);
        QVERIFY(chan.isEncrypted);
        QVERIFY(!chan.canAddToSpace); // state needs 50, I have 0
        QCOMPARE(chan.dmUserId, QString());
        // All members are on hs.example, so here the server comes from the room id. For the
        // pending room further down it is the other way round: the id is local and the partner is
        // on other.org.
        QCOMPARE(chan.external, "other.org");
        QCOMPARE(chan.preview, "Bob: newest");
        // 86400000 ms is 24 × 60 × 60 × 1000, one day, passed on from `max_lifetime` unchanged.
        QCOMPARE(chan.retentionMs, 86400000);
        QCOMPARE(chan.parentSpaceId, "!s2:hs.example");

        // Neither a room name nor an m.direct entry was synced: the room counts as direct because
        // it has two people, and it takes the other member's name.
        const RoomItem &dm = items[1];
        QVERIFY(dm.isDirect);
        QCOMPARE(dm.name, "Ann");
        QCOMPARE(dm.dmUserId, ann);
        QCOMPARE(dm.preview, "first dm");
        QVERIFY(dm.canAddToSpace); // no power levels: anyone may send state
        QVERIFY(!dm.isFavourite);
        QCOMPARE(dm.external, QString());

        const RoomItem &waiting = items[2];
        QVERIFY(waiting.isDirect);
        QVERIFY(waiting.dmPartnerPending);
        QCOMPARE(waiting.external, "other.org");
        QCOMPARE(waiting.preview, "You: hello?");

        // The direct flag comes from `is_direct` in the invitation's member event. Stripped state
        // brings no messages, so the preview is empty and the time stays 0.
        const RoomItem &inv = items[3];
        QVERIFY(inv.pendingInvite);
        QVERIFY(inv.isDirect);
        QVERIFY(!inv.dmPartnerPending);
        QCOMPARE(inv.preview, QString());
        QCOMPARE(inv.lastTs, 0);

        // The favourite tag counts for the room that carries it, even when collapsed away.
        QVERIFY(roomItem(*c, *c->room("!dm2:hs.example"), c->directRoomIds()).isFavourite);
    }

    // The kept items follow every kind of change a sync brings: after each, the list equals one
    // built from scratch.
    void cachedItemsFollowChanges()
    {
        auto c = makeClient(me);
        Batch start;
        // The five rooms start with times 100 to 104, so every room has its own place in the order
        // and a later message visibly moves one.
        for (int i = 0; i < 5; ++i) {
            RoomBuilder r = roomWith(me, {{ann, "Ann"}, {bob, "Bob"}});
            r.timeline = {msg(QString("$m%1").arg(i), ann, "m.text", "hello", 100 + i)};
            start.joined(QString("!r%1:hs.example").arg(i), r);
        }
        start.apply(*c);
        RoomItemCache cache;
        // This first call fills the cache. Without it the first change would be tested against an
        // empty cache, not against kept items.
        QCOMPARE(cache.list(c.get()), listRooms(c.get()));

        // Sends a batch holding just what `fill` sets, without repeating the room's earlier state,
        // as an incremental sync does.
        auto joined = [&](int i, const std::function<void(RoomBuilder &)> &fill) {
            RoomBuilder r;
            fill(r);
            Batch().joined(QString("!r%1:hs.example").arg(i), r).apply(*c);
        };
        // The order matters, since all changes act on the same client and cache. The redaction,
        // for one, removes "$new", which the first entry sent, and room 2 then has to fall back to
        // its older message and place.
        const QList<std::pair<const char *, std::function<void()>>> changes = {
            {"message moves a room up", [&] { joined(2, [](RoomBuilder &r) { r.timeline = {msg("$new", bob, "m.text", "news", 500)}; }); }},
            {"rename", [&] { joined(3, [](RoomBuilder &r) { r.timeline = {state("$n", "m.room.name", "", me, {{"name", "Renamed"}})}; }); }},
            {"counts", [&] { joined(4, [](RoomBuilder &r) { r.unread = {{"notification_count", 7}, {"highlight_count", 2}}; }); }},
            {"redaction of the last message", [&] { joined(2, [](RoomBuilder &r) { r.timeline = {redaction("$x", bob, "$new")}; }); }},
            {"member leaves, name changes", [&] { joined(0, [](RoomBuilder &r) { r.timeline = {member("$l", bob, "leave")}; }); }},
            {"favourite tag", [&] {
                 // A tag changes neither timeline nor state; only the room's account data tells
                 // the cache that its item is out of date.
                 RoomBuilder r;
                 QJsonObject json = r.json();
                 json.insert("account_data", QJsonObject{{"events", QJsonArray{QJsonObject{{"type", "m.tag"},
                     {"content", QJsonObject{{"tags", QJsonObject{{"m.favourite", QJsonObject{}}}}}}}}}});
                 c->applySync(matrix::SyncResponse::fromJson(QJsonObject{{"next_batch", "tag"},
                     {"rooms", QJsonObject{{"join", QJsonObject{{"!r1:hs.example", json}}}}}}));
             }},
            {"m.direct makes rooms direct", [&] { Batch().account("m.direct", {{ann, QJsonArray{"!r1:hs.example", "!r4:hs.example"}}}).apply(*c); }},
            {"new invitation", [&] { Batch().invited("!inv:hs.example", {state("", "m.room.member", me, bob, {{"membership", "invite"}})}).apply(*c); }},
            {"new room", [&] { joined(9, [](RoomBuilder &r) { r = roomWith(me, {}); r.timeline = {msg("$9", me, "m.text", "mine", 50)}; }); }},
        };
        // Compares after each step, not once at the end, so a stale item cannot be hidden by a
        // later change; the message names the step that failed.
        for (const auto &[what, change] : changes) {
            change();
            const QList<RoomItem> kept = cache.list(c.get());
            QVERIFY2(kept == listRooms(c.get()), what);
        }
        // A list for another client starts over.
        auto other = makeClient(me);
        // The new client has had no sync, so any item here would be one left over from the first
        // client.
        QCOMPARE(cache.list(other.get()), QList<RoomItem>());
    }

    void spaces()
    {
        // The names are sorted by locale, so the default is fixed to keep the result independent
        // of the machine. By plain character codes "Alpha", "Gamma", "beta" would come out
        // instead.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        auto c = makeClient(me);
        RoomBuilder mine = roomWith(me, {{ann, "Ann"}});
        mine.stateEvents[0] = state("$create", "m.room.create", "", me, {{"type", "m.space"}});
        mine.stateEvents.append(state("$n", "m.room.name", "", me, {{"name", "beta"}}));
        mine.stateEvents.append(state("$j", "m.room.join_rules", "", me, {{"join_rule", "public"}}));
        mine.stateEvents.append(state("$c1", "m.space.child", "!a:hs.example", me, {{"via", QJsonArray{"hs.example"}}}));
        // A child event without `via` is how Matrix takes a room out of a space, so !gone must not
        // appear among the children.
        mine.stateEvents.append(state("$c2", "m.space.child", "!gone:hs.example", me, {}));
        RoomBuilder theirs = roomWith(me, {{ann, "Ann"}});
        theirs.stateEvents[0] = state("$create", "m.room.create", "", ann, {{"type", "m.space"}});
        theirs.stateEvents.append(state("$n", "m.room.name", "", ann, {{"name", "Alpha"}}));
        theirs.stateEvents.append(state("$pl", "m.room.power_levels", "", ann, {{"users", QJsonObject{{ann, 100}}}}));
        Batch()
            .joined("!mine:hs.example", mine)
            .joined("!theirs:hs.example", theirs)
            .invited("!inv:hs.example", {state("", "m.room.create", "", ann, {{"type", "m.space"}}),
                                         state("", "m.room.name", "", ann, {{"name", "Gamma"}}),
                                         state("", "m.space.child", "!x:hs.example", ann, {{"via", QJsonArray{"hs.example"}}}),
                                         state("", "m.room.member", me, ann, {{"membership", "invite"}})})
            .apply(*c);
        // Joined spaces and the invited one share a single sorted list.
        const QList<SpaceItem> spaces = listSpaces(c.get());
        QCOMPARE(spaces.size(), 3);
        QCOMPARE(spaces[0].name, "Alpha"); // locale order: case does not come first
        QCOMPARE(spaces[1].name, "beta");
        QCOMPARE(spaces[2].name, "Gamma");
        QVERIFY(!spaces[0].canManage);
        QVERIFY(spaces[1].canManage);
        QVERIFY(spaces[1].isPublic);
        QCOMPARE(spaces[1].childRoomIds, QStringList{"!a:hs.example"});
        QCOMPARE(spaces[1].memberCount, 2);
        QVERIFY(spaces[2].pendingInvite);
        // The invitation's state did name a child with `via`, yet children are not listed before
        // joining.
        QVERIFY(spaces[2].childRoomIds.isEmpty());
        QVERIFY(!spaces[2].memberCount);
        QVERIFY(!spaces[2].canManage);
        // Spaces stay out of the room list, and so does the invitation to one.
        QVERIFY(listRooms(c.get()).isEmpty());
    }

    // Without a client the reads give empty or false results. A link can still be built from the
    // room id alone, but with no `via` server.
    void readsWithoutClient()
    {
        QVERIFY(listRooms(nullptr).isEmpty());
        QVERIFY(listSpaces(nullptr).isEmpty());
        QVERIFY(!isRoomMuted(nullptr, "!r:hs.example"));
        QVERIFY(!roomPreviewsEnabled(nullptr, "!r:hs.example"));
        QCOMPARE(getRoomLink(nullptr, "!r:hs.example"), "https://matrix.to/#/!r%3Ahs.example");
    }

    void roomLinksAndPreviewSwitch()
    {
        // The server name includes a port, so the id has two colons. The server is everything
        // after the first one; cutting at the last would leave just "8448".
        auto c = makeClient("@me:hs.example:8448");
        RoomBuilder aliased = roomWith("@me:hs.example:8448", {});
        aliased.stateEvents.append(state("$a", "m.room.canonical_alias", "", me, {{"alias", "#team:hs.example"}}));
        aliased.stateEvents.append(state("$u", "org.matrix.room.preview_urls", "", me, {{"disable", true}}));
        Batch().joined("!a:hs.example", aliased).joined("!b:hs.example", roomWith("@me:hs.example:8448", {})).apply(*c);
        // An alias takes the place of the room id, and no `via` is added. Its "#" must be encoded
        // as %23, or it would stand raw inside the link's own fragment.
        QCOMPARE(getRoomLink(c.get(), "!a:hs.example"), "https://matrix.to/#/%23team%3Ahs.example");
        // A room id does not tell others where to find the room, so the server is appended, with
        // the colon before the port encoded as %3A.
        QCOMPARE(getRoomLink(c.get(), "!b:hs.example"), "https://matrix.to/#/!b%3Ahs.example?via=hs.example%3A8448");
        QVERIFY(!roomPreviewsEnabled(c.get(), "!a:hs.example"));
        QVERIFY(roomPreviewsEnabled(c.get(), "!b:hs.example"));
        // Previews are on for a known room that says nothing about them, but off for a room the
        // client does not know.
        QVERIFY(!roomPreviewsEnabled(c.get(), "!unknown:hs.example"));
    }

    // Each row gives the push rules of a room, whether they mute it, and the step needed to reach
    // either state from there. The steps are kept as int, a type the test table handles directly.
    void muting_data()
    {
        QTest::addColumn<QJsonArray>("roomRules");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("onMute");
        QTest::addColumn<int>("onUnmute");
        const QString rid = "!r:hs.example";
        const auto rule = [&](const QJsonArray &actions, const QJsonValue &enabled = QJsonValue(true)) {
            return QJsonObject{{"rule_id", rid}, {"actions", actions}, {"enabled", enabled}};
        };
        // Muting has to create a rule; unmuting finds nothing to remove.
        QTest::newRow("no rule") << QJsonArray{} << false << int(MuteStep::Put) << int(MuteStep::Nothing);
        QTest::newRow("silent rule") << QJsonArray{rule({"dont_notify"})} << true << int(MuteStep::Nothing) << int(MuteStep::Delete);
        // The room has a rule already, but one that notifies. Muting removes it before writing the
        // silent one, and unmuting leaves it alone.
        QTest::newRow("notifying rule")
            << QJsonArray{rule({"notify", QJsonObject{{"set_tweak", "sound"}, {"value", "default"}}})} << false
            << int(MuteStep::DeleteThenPut) << int(MuteStep::Nothing);
        // Disabled, it does not mute: muting replaces it with an enabled one.
        QTest::newRow("disabled silent rule") << QJsonArray { rule({ "dont_notify" }, false) } << false
                                              << int(MuteStep::DeleteThenPut) << int(MuteStep::Delete);
        // The current Matrix form of "don't notify", as other clients write it.
        QTest::newRow("empty actions mute")
            << QJsonArray { rule({}) } << true << int(MuteStep::Nothing) << int(MuteStep::Delete);
        // Built without the helper, which always uses this room's id. A silent rule for another
        // room must give the same results as no rule.
        QTest::newRow("other room's rule")
            << QJsonArray{QJsonObject{{"rule_id", "!other:hs.example"}, {"actions", QJsonArray{"dont_notify"}}}} << false
            << int(MuteStep::Put) << int(MuteStep::Nothing);
    }
    // Asks for both directions from the same rule: true for muting, false for unmuting. `muteStep`
    // only returns the decision, so nothing is sent and the second call sees the same state.
    void muting()
    {
        QFETCH(QJsonArray, roomRules);
        QFETCH(bool, muted);
        QFETCH(int, onMute);
        QFETCH(int, onUnmute);
        auto c = makeClient(me);
        Batch().account("m.push_rules", {{"global", QJsonObject{{"room", roomRules}, {"override", QJsonArray{}}}}}).apply(*c);
        QCOMPARE(isRoomMuted(c.get(), "!r:hs.example"), muted);
        const QJsonObject current = roomPushRule(c.get(), "!r:hs.example");
        QCOMPARE(int(muteStep(current, true)), onMute);
        QCOMPARE(int(muteStep(current, false)), onUnmute);
    }

    // Whole bodies are compared where possible, so an extra or absent key fails as well; the order
    // of keys does not matter.
    void creationBodies()
    {
        const QJsonObject e2ee{{"type", "m.room.encryption"}, {"state_key", ""}, {"content", QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"}}}};
        // Level 0 lets ordinary members send these call events. They are state events, which would
        // otherwise need the higher `state_default`.
        const QJsonObject calls{{"events", QJsonObject{{"org.matrix.msc3401.call.member", 0}, {"m.call.member", 0}, {"m.rtc.member", 0}}}};
        // Space names are trimmed, while the channel below keeps " News " with its blanks, so
        // trimming is up to whoever calls channelCreationBody.
        QCOMPARE(spaceCreationBody("  Team  ", false),
                 (QJsonObject{{"name", "Team"}, {"creation_content", QJsonObject{{"type", "m.space"}}}, {"preset", "private_chat"}, {"visibility", "private"}}));
        QCOMPARE(spaceCreationBody("Open", true).value("preset"), "public_chat");
        QCOMPARE(spaceCreationBody("Open", true).value("visibility"), "public");
        QCOMPARE(channelCreationBody(" News ", true),
                 (QJsonObject{{"name", " News "}, {"power_level_content_override", calls}, {"preset", "private_chat"}, {"initial_state", QJsonArray{e2ee}}}));
        // A public channel gets a visibility and no encryption; the private one above is the
        // reverse.
        QCOMPARE(channelCreationBody("Lobby", false),
                 (QJsonObject{{"name", "Lobby"}, {"power_level_content_override", calls}, {"preset", "public_chat"}, {"visibility", "public"}}));
        // The empty id and the second Ann are dropped and the order is kept. An empty name leaves
        // out the `name` key altogether.
        QCOMPARE(groupCreationBody({ann, "", bob, ann}, {}),
                 (QJsonObject{{"preset", "private_chat"}, {"invite", QJsonArray{ann, bob}}, {"initial_state", QJsonArray{e2ee}}, {"power_level_content_override", calls}}));
        QCOMPARE(groupCreationBody({ann}, "Trip").value("name"), "Trip");
        // Has no override for calls, unlike groups and channels; the trusted preset gives the
        // invited person the same power level as the creator.
        QCOMPARE(directCreationBody(ann),
                 (QJsonObject{{"preset", "trusted_private_chat"}, {"invite", QJsonArray{ann}}, {"is_direct", true}, {"initial_state", QJsonArray{e2ee}}}));
    }

    void directContent()
    {
        // Bob's entry is not an array, to check that malformed account data is neither fatal nor
        // touched without need.
        const QJsonObject start{{ann, QJsonArray{"!a:x"}}, {bob, "broken"}};
        // The room is listed already, so the content comes back unchanged, Bob's broken entry
        // included, and no duplicate is added.
        QCOMPARE(directWithRoom(start, ann, "!a:x"), start);
        QCOMPARE(directWithRoom(start, ann, "!b:x").value(ann), (QJsonArray{"!a:x", "!b:x"}));
        // A value that is not an array cannot be extended, so it is replaced by a new list holding
        // just this room.
        QCOMPARE(directWithRoom(start, bob, "!c:x").value(bob), QJsonArray{"!c:x"});
        QCOMPARE(directWithRoom({}, ann, "!d:x"), (QJsonObject{{ann, QJsonArray{"!d:x"}}}));
    }
};

// Runs with a plain core application, so the tests need no display.
QTEST_GUILESS_MAIN(TestRoomList)
#include "tst_room_list.moc"
