// Reading a /sync answer from its bytes (the sync loop's path) must give what reading it as a
// QJsonObject gives, for well-formed and hostile answers alike; broken bytes give no batch.
#include "matrix/SyncFixtures.h"
#include "matrix/events/EventReader.h"
#include "matrix/sync/SyncResponse.h"

#include <QTest>

using namespace quillo::matrix;
using namespace quillo::test::sync;

namespace {

// Two readers of the same /sync answer are held against each other by turning each parsed result
// into plain JSON and comparing that. The describe overloads nest: an answer describes its rooms,
// a room its event lists, a list its events. richAnswer supplies one large answer mixing ordinary
// events with wrongly typed ones, and it feeds the equality test, the test that pins exact values
// and, cut short or added to, the broken-bytes test. The last two tests turn to single events:
// reading one from stored bytes, and keeping its bytes after the answer has gone.
QJsonObject describe(const RoomEvent &e)
{
    QJsonObject d { { "id", e.eventId }, { "type", e.type }, { "sender", e.sender },
        { "ts", e.originServerTs }, { "txn", e.transactionId }, { "redacts", e.redacts },
        { "redacted", e.redacted }, { "encrypted", e.encrypted }, { "session", e.megolmSessionId },
        { "content", e.content.object() }, { "json", e.json.object() } };
    // Inserted only when present, so an event without a state key differs from one whose state key
    // is the empty string.
    if (e.stateKey)
        d.insert("state_key", *e.stateKey);
    // The same holds here: no relation leaves the key out, while a relation with empty fields
    // still shows up as an object.
    if (e.relation)
        d.insert("relation",
            QJsonObject { { "rel", e.relation->relType }, { "target", e.relation->eventId },
                { "key", e.relation->key }, { "reply", e.relation->inReplyTo },
                { "fallback", e.relation->isFallingBack } });
    return d;
}

// An array keeps the order of the events, so two readers that find the same events in a different
// order do not compare equal.
QJsonArray describe(const QList<RoomEvent> &events)
{
    QJsonArray out;
    for (const RoomEvent &e : events)
        out.append(describe(e));
    return out;
}

// A field added to SyncResponse has to be added here too, or the two readers may differ in it
// unnoticed. Optional values keep their absence visible: a missing list or unread count becomes
// null rather than an empty array or zeros, and a missing member count becomes -1 rather than 0.
QJsonObject describe(const SyncResponse &s)
{
    QJsonObject joined;
    for (const JoinedRoomUpdate &u : s.join) {
        QJsonObject threads;
        for (auto it = u.threadUnread.cbegin(); it != u.threadUnread.cend(); ++it)
            threads.insert(it.key(), QJsonArray { it->notificationCount, it->highlightCount });
        QJsonArray ephemeral;
        for (const QJsonObject &o : u.ephemeral)
            ephemeral.append(o);
        QJsonArray data;
        for (const AccountDataEvent &a : u.accountData)
            data.append(QJsonObject { { a.type, a.content } });
        // Keyed by room id, so the order in which rooms were read does not count, while the order
        // of events inside a room does.
        joined.insert(u.roomId,
            QJsonObject { { "state", describe(u.state) }, { "timeline", describe(u.timeline) },
                { "limited", u.limited }, { "prev", u.prevBatch }, { "ephemeral", ephemeral },
                { "data", data },
                { "heroes",
                    u.summary.heroes ? QJsonValue(QJsonArray::fromStringList(*u.summary.heroes))
                                     : QJsonValue() },
                { "joined", u.summary.joinedCount.value_or(-1) },
                { "invited", u.summary.invitedCount.value_or(-1) },
                { "unread",
                    u.unread
                        ? QJsonValue(QJsonArray { u.unread->notificationCount, u.unread->highlightCount })
                        : QJsonValue() },
                { "threads", threads } });
    }
    QJsonObject others;
    // The section name goes in front of the id, as in "invite:!inv:hs", so a room read into the
    // wrong section shows as a difference and the same id in two sections does not overwrite
    // itself.
    for (const auto &list : { std::pair { "invite", &s.invite }, std::pair { "knock", &s.knock } })
        for (const InvitedRoomUpdate &u : *list.second)
            others.insert(QString(list.first) + ":" + u.roomId, describe(u.inviteState));
    // State and timeline stay two separate inner arrays, so an event that moves from one to the
    // other is noticed.
    for (const LeftRoomUpdate &u : s.leave)
        others.insert("leave:" + u.roomId, QJsonArray { describe(u.state), describe(u.timeline) });
    QJsonArray presence;
    for (const QJsonObject &p : s.presence)
        presence.append(p);
    QJsonArray data;
    for (const AccountDataEvent &a : s.accountData)
        data.append(QJsonObject { { a.type, a.content } });
    QJsonObject otk;
    for (auto it = s.crypto.oneTimeKeyCounts.cbegin(); it != s.crypto.oneTimeKeyCounts.cend(); ++it)
        otk.insert(it.key(), *it);
    // Fallback key types follow the same rule as heroes: null when the answer did not mention
    // them, an empty array when it listed none.
    return { { "next", s.nextBatch }, { "join", joined }, { "others", others }, { "presence", presence },
        { "data", data }, { "to_device", s.crypto.toDeviceEvents },
        { "changed", QJsonArray::fromStringList(s.crypto.deviceListsChanged) },
        { "left", QJsonArray::fromStringList(s.crypto.deviceListsLeft) }, { "otk", otk },
        { "fallback",
            s.crypto.unusedFallbackKeyTypes
                ? QJsonValue(QJsonArray::fromStringList(*s.crypto.unusedFallbackKeyTypes))
                : QJsonValue() },
        { "crypto_next", s.crypto.nextBatch } };
}

// Everything odd in here has a counterpart in richAnswerIsReadFully, in the equality test or in
// both. The checks there go by position and by count, so adding, removing or moving an event or a
// room means changing those numbers as well.
QJsonObject richAnswer()
{
    RoomBuilder b;
    b.stateEvents = { member("$m1", "@me:hs", "join", "Me"),
        state("$n", "m.room.name", "", "@ann:hs", { { "name", "Lobby ✨" } }),
        // wrong types: a numeric state key is no state key, a string timestamp no timestamp
        QJsonObject { { "event_id", "$odd" }, { "type", "m.room.topic" }, { "state_key", 7 },
            { "sender", "@ann:hs" }, { "origin_server_ts", "12" },
            { "content", QJsonObject { { "topic", "x" } } } } };
    // The transaction id sits under "unsigned", next to a field the checks do not look at, and has
    // to come out as transactionId.
    QJsonObject withTxn = text("$own", "@me:hs", "mine", 5000);
    withTxn.insert("unsigned", QJsonObject { { "transaction_id", "t1" }, { "age", 3 } });
    // What marks this event as redacted is the redacted_because object under "unsigned"; its own
    // type stays that of a normal message.
    QJsonObject redacted = text("$gone", "@ann:hs", "", 5001);
    redacted.insert(
        "unsigned", QJsonObject { { "redacted_because", QJsonObject { { "event_id", "$r0" } } } });
    // A plain reply carries m.in_reply_to without a rel_type, and must still yield a relation with
    // inReplyTo set.
    QJsonObject reply = text("$reply", "@ann:hs", "> quoted\n\nanswer", 5002);
    reply = related(reply, { { "m.in_reply_to", QJsonObject { { "event_id", "$own" } } } });
    // Here the redacted id is put inside the content, and the reader is expected to find it there
    // and report "$x".
    QJsonObject contentRedacts = ev("$r2", "m.room.redaction", "@ann:hs", { { "redacts", "$x" } });
    // A timestamp with a fraction is not a whole number: the expected result is 0, not 12.
    QJsonObject fractionTs = text("$frac", "@ann:hs", "t", 0);
    fractionTs.insert("origin_server_ts", 12.5);
    // Fourteen entries go in and twelve are expected out. Besides "$notype",
    // QJsonValue(42).toObject() is dropped: it evaluates to an empty object and so has no type
    // either. "$badrel" stays, since only its relation is malformed, and moves up from position 13
    // to 11.
    b.timeline = { withTxn, redacted, reply, edit("$ed", "@ann:hs", "$reply", "better", 5003),
        reaction("$re", "@me:hs", "$reply", "👍"), threadReply("$th", "@ann:hs", "$own", "in thread", 5004),
        redaction("$r1", "@ann:hs", "$gone"), contentRedacts,
        ev("$enc", "m.room.encrypted", "@ann:hs",
            { { "algorithm", "m.megolm.v1.aes-sha2" }, { "session_id", "S1" }, { "ciphertext", "c" } }),
        text("$esc", "@ann:hs", "quote \" backslash \\ tab \t unicode \u00e9 \U0001F600 nul-free", 5005),
        fractionTs, QJsonObject { { "event_id", "$notype" }, { "sender", "@ann:hs" } }, // no type: dropped
        QJsonValue(42).toObject(),
        ev("$badrel", "m.room.message", "@ann:hs",
            { { "m.relates_to", "not an object" }, { "body", "b" } }) };
    b.limited = true;
    b.prevBatch = "p_1";
    b.ephemeral = { QJsonObject {
        { "type", "m.typing" }, { "content", QJsonObject { { "user_ids", QJsonArray { "@ann:hs" } } } } } };
    // The number among the heroes and the negative invited count are deliberate misfits; the
    // equality test asks that both readers treat them alike.
    b.summary = { { "m.heroes", QJsonArray { "@ann:hs", 3 } }, { "m.joined_member_count", 2 },
        { "m.invited_member_count", -4 } };
    b.unread = { { "notification_count", 3 }, { "highlight_count", 1 } };
    b.threadUnread = { { "$own", QJsonObject { { "notification_count", 1 }, { "highlight_count", 0 } } } };
    // Account data and the unknown section are added to the finished JSON rather than through the
    // builder. The unknown section nests arrays and objects, so a reader has to skip the whole
    // value properly to find what follows it.
    QJsonObject room = b.json();
    room.insert("account_data",
        QJsonObject { { "events",
            QJsonArray { QJsonObject {
                { "type", "m.tag" }, { "content", QJsonObject { { "tags", QJsonObject {} } } } } } } });
    room.insert("unknown_section", QJsonArray { 1, 2, QJsonObject { { "deep", QJsonArray {} } } });

    // Two entries are there to be left out: "not-a-room" under invite, whose key is no room id,
    // and "!weird:hs" under leave, whose value is a number. One room is expected from each of the
    // three sections.
    const QJsonObject extra {
        { "rooms",
            QJsonObject {
                { "invite",
                    QJsonObject { { "!inv:hs",
                                      QJsonObject { { "invite_state",
                                          QJsonObject { { "events",
                                              QJsonArray { member("", "@me:hs", "invite") } } } } } },
                        { "not-a-room", QJsonObject {} } } },
                { "knock",
                    QJsonObject { { "!kn:hs",
                        QJsonObject { { "knock_state",
                            QJsonObject {
                                { "events", QJsonArray { member("", "@me:hs", "knock") } } } } } } } },
                { "leave",
                    QJsonObject {
                        { "!left:hs",
                            QJsonObject { { "state",
                                              QJsonObject { { "events",
                                                  QJsonArray { member("$l", "@me:hs", "leave") } } } },
                                { "timeline",
                                    QJsonObject {
                                        { "events", QJsonArray { text("$bye", "@ann:hs", "bye") } } } } } },
                        { "!weird:hs", 5 } } } } },
        { "account_data",
            QJsonObject { { "events",
                QJsonArray { QJsonObject { { "type", "m.direct" },
                    { "content", QJsonObject { { "@ann:hs", QJsonArray { "!r:hs" } } } } } } } } },
        { "presence",
            QJsonObject { { "events",
                QJsonArray { QJsonObject { { "type", "m.presence" }, { "sender", "@ann:hs" },
                    { "content", QJsonObject { { "presence", "online" } } } } } } } },
        { "to_device",
            QJsonObject { { "events",
                QJsonArray { QJsonObject { { "type", "m.room.encrypted" }, { "sender", "@ann:hs" } } } } } },
        { "device_lists",
            QJsonObject { { "changed", QJsonArray { "@ann:hs" } }, { "left", QJsonArray { "@bob:hs" } } } },
        { "device_one_time_keys_count", QJsonObject { { "signed_curve25519", 49 }, { "bad", -1 } } },
        { "device_unused_fallback_key_types", QJsonArray { "signed_curve25519" } }
    };
    // Only "!r:hs" should survive as a joined room: "bad-id" has a good body under a bad key,
    // "!notobj:hs" a good key over a string.
    return response("s_42", { { "!r:hs", room }, { "bad-id", room }, { "!notobj:hs", "x" } }, extra);
}

} // namespace

class TestSyncParsing : public QObject {
    Q_OBJECT
private slots:
    void bytesReadAsTheObjectReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QJsonObject rich = richAnswer();
        // The same answer twice, without and with whitespace between the tokens, since a reader
        // working on bytes has to step over it.
        QTest::newRow("rich") << QJsonDocument(rich).toJson(QJsonDocument::Compact);
        QTest::newRow("indented") << QJsonDocument(rich).toJson(QJsonDocument::Indented);
        QTest::newRow("minimal") << QByteArray(R"({"next_batch":"s1"})");
        QTest::newRow("escaped keys") << QByteArray(
            R"({"next_b\u0061tch":"s2","rooms":{"join":{"!a:hs":{"timeline":{"events":[)"
            R"({"type":"m.room.message","ev\u0065nt_id":"$1","sender":"@a:hs","content":{"body":"x"}}]}}}}})");
        // Unpaired surrogates are valid JSON escapes that QtCore keeps: the bytes reader must not lose
        // the event's id, its reaction key or the whole answer over them.
        QTest::newRow("unpaired surrogates") << QByteArray(
            R"({"next_batch":"s4","rooms":{"join":{"!a:hs":{"timeline":{"events":[)"
            R"({"type":"m.reaction","event_id":"$\udc4d","sender":"@a:hs","content":{"\ud800":1,)"
            R"("m.relates_to":{"rel_type":"m.annotation","event_id":"$1","key":"x\udc4d"}}},)"
            R"({"type":"m.room.message","event_id":"$2","sender":"@a:hs","content":{"body":"ok"}}]}}}}})");
        // Arrays stand where objects belong and the reverse, with numbers and strings in between,
        // yet next_batch is good: the answer must still count as a batch.
        QTest::newRow("types everywhere wrong") << QByteArray(
            R"({"next_batch":"s3","rooms":{"join":{"!a:hs":{"state":[],"timeline":{"events":{}},)"
            R"("summary":7,"unread_notifications":[]}},"invite":[],"leave":"x"},"presence":5,"to_device":{"events":7}})");
    }

    void bytesReadAsTheObjectReads()
    {
        QFETCH(QByteArray, bytes);
        const SyncResponse fromObject = SyncResponse::fromJson(QJsonDocument::fromJson(bytes).object());
        const SyncResponse fromBytes = SyncResponse::fromBytes(bytes);
        // Two empty results would also compare equal, so this first makes sure that the bytes were
        // accepted at all.
        QVERIFY(!fromBytes.nextBatch.isEmpty());
        QCOMPARE(describe(fromBytes), describe(fromObject));
    }

    // Comparing the readers with each other cannot show a mistake they share, so this test pins
    // the values themselves.
    void richAnswerIsReadFully()
    {
        const SyncResponse s = SyncResponse::fromBytes(QJsonDocument(richAnswer()).toJson());
        QCOMPARE(s.join.size(), 1);
        const JoinedRoomUpdate &u = s.join.first();
        QStringList ids;
        for (const RoomEvent &e : u.timeline)
            ids << e.eventId;
        // Only the event without a type and the non-object are dropped.
        QCOMPARE(ids,
            QStringList({ "$own", "$gone", "$reply", "$ed", "$re", "$th", "$r1", "$r2", "$enc", "$esc",
                "$frac", "$badrel" }));
        // These indexes count the events that were kept, in the order of the id list above.
        QCOMPARE(u.timeline[0].transactionId, "t1");
        QVERIFY(u.timeline[1].redacted);
        QCOMPARE(u.timeline[2].relation->inReplyTo, "$own");
        QCOMPARE(u.timeline[3].relation->relType, "m.replace");
        QCOMPARE(u.timeline[4].relation->key, "👍");
        QVERIFY(u.timeline[5].relation->isFallingBack);
        QCOMPARE(u.timeline[5].threadRootId(), "$own");
        QCOMPARE(u.timeline[6].redacts, "$gone");
        QCOMPARE(u.timeline[7].redacts, "$x");
        QCOMPARE(u.timeline[8].megolmSessionId, "S1");
        QVERIFY(u.timeline[8].encrypted);
        QCOMPARE(u.timeline[9].content.value("body").toString(),
            "quote \" backslash \\ tab \t unicode \u00e9 \U0001F600 nul-free");
        QCOMPARE(u.timeline[10].originServerTs, 0);
        // A string under m.relates_to costs the event its relation, not its place in the timeline.
        QVERIFY(!u.timeline[11].relation);
        // The third state event has the number 7 as its state key, which must read as no key
        // rather than as "7".
        QVERIFY(!u.state[2].stateKey);
        QCOMPARE(u.state[1].content.value("name").toString(), "Lobby ✨");
        // One each, although invite and leave hold two entries in the answer.
        QCOMPARE(s.invite.size(), 1);
        QCOMPARE(s.knock.size(), 1);
        QCOMPARE(s.leave.size(), 1);
        QCOMPARE(s.crypto.oneTimeKeyCounts.value("signed_curve25519"), 49);
    }

    // Broken bytes are no batch (the loop then asks again), never a crash or half a batch.
    void brokenBytesGiveNoBatch_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // QJsonObject writes its keys in sorted order, so next_batch comes before rooms. In the
        // cut rows below it has therefore been passed already when the bytes break off, and a
        // reader that returned what it had so far would hand back "s_42".
        const QByteArray whole = QJsonDocument(richAnswer()).toJson(QJsonDocument::Compact);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("<html>busy</html>");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("truncated") << whole.left(whole.size() / 2);
        // The word occurs in the body of "$esc", just after an escaped quote, so the bytes end
        // inside an open string.
        QTest::newRow("cut in a string") << whole.left(whole.indexOf("backslash"));
        // The answer itself is complete here; what follows it must still undo the whole result.
        QTest::newRow("trailing garbage") << whole + "}}";
        // Valid JSON, but without next_batch there is no position to sync on from, so it counts as
        // no batch as well.
        QTest::newRow("no next_batch") << QByteArray(R"({"rooms":{}})");
    }

    void brokenBytesGiveNoBatch()
    {
        QFETCH(QByteArray, bytes);
        const SyncResponse s = SyncResponse::fromBytes(bytes);
        // An empty nextBatch is the sign of failure, so this one check covers every row.
        QVERIFY(s.nextBatch.isEmpty());
    }

    // Reads single events through EventReader, the way in for bytes that hold one event and no
    // surrounding answer.
    void storedEventReadsBack()
    {
        EventReader reader;
        const QByteArray bytes = QJsonDocument(
            related(text("$1", "@a:hs", "hi", 77), { { "rel_type", "m.thread" }, { "event_id", "$root" } }))
                                     .toJson(QJsonDocument::Compact);
        const RoomEvent e = reader.read(bytes);
        QCOMPARE(e.eventId, "$1");
        QCOMPARE(e.originServerTs, 77);
        QCOMPARE(e.threadRootId(), "$root");
        QCOMPARE(e.json.toBytes(), bytes); // kept as stored, not written anew
        QCOMPARE(e.content.value("body").toString(), "hi");
        // The cache reads an id with an unpaired surrogate as the rest of the engine does.
        const QByteArray odd
            = R"({"type":"m.room.message","event_id":"$\udc4d","sender":"@a:hs","content":{"\ud800":1}})";
        QCOMPARE(
            reader.read(odd).eventId, RoomEvent::fromJson(QJsonDocument::fromJson(odd).object()).eventId);
        // The comparison above would also hold if both ids were empty.
        QVERIFY(!reader.read(odd).eventId.isEmpty());
        // Cut short, not an object, and followed by more text: each gives an invalid event, the
        // last one even though its object is complete.
        QVERIFY(!reader.read("{\"type\":").isValid());
        QVERIFY(!reader.read("[]").isValid());
        QVERIFY(!reader.read("{\"type\":\"m.x\"} trailing").isValid());
    }

    // Events share the answer's bytes instead of copying them: each must still hold exactly its
    // own bytes, and go on holding them once the answer itself is gone.
    void eventsKeepTheirBytesAfterTheAnswer()
    {
        // The extra space after the first comma and the unsorted keys matter: JSON written anew
        // would have neither, so only the original bytes can pass the comparison below.
        const QByteArray one = "{\"type\":\"m.room.message\", \"event_id\":\"$1\",\"sender\":\"@a:hs\",\"content\":{\"body\":\"first\"}}";
        const QByteArray two = "{\"type\":\"m.room.message\",\"event_id\":\"$2\",\"sender\":\"@a:hs\",\"content\":{\"body\":\"second\"}}";
        SyncResponse s;
        {
            // Spaces and a newline surround the events, so a slice that starts too early or ends
            // too late by one byte no longer equals the original.
            QByteArray answer = "{\"next_batch\":\"s1\",\"rooms\":{\"join\":{\"!r:hs\":{\"timeline\":{\"events\":[ " + one
                + " ,\n" + two + "]}}}}}";
            // The answer is moved in and its scope ends here, so from now on the events cannot
            // lean on the caller's variable.
            s = SyncResponse::fromBytes(std::move(answer));
        }
        QCOMPARE(s.join.size(), 1);
        // The list has to be taken before s is cleared; afterwards these events alone keep the
        // bytes in use.
        QList<RoomEvent> events = s.join.first().timeline;
        s = {};
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].json.toBytes(), one);
        QCOMPARE(events[1].json.toBytes(), two);
        QCOMPARE(events[1].content.value("body").toString(), "second");
        // Changing one event's bytes leaves the other's alone.
        events[0].json = QJsonObject { { "type", "m.changed" } };
        QCOMPARE(events[1].json.toBytes(), two);
    }
};

QTEST_GUILESS_MAIN(TestSyncParsing)
#include "tst_sync_parsing.moc"
