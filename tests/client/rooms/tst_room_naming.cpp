// The naming and direct-conversation rules, server parts and labels, and the plain-text
// reduction used by previews.
#include "RoomsFixture.h"
#include "client/rooms/PlainText.h"
#include "client/rooms/RoomNaming.h"

#include <QTest>

using namespace quillo;
using namespace quillo::client;
using namespace quillo::test::rooms;

namespace {
// Clients in this file are built for this id unless a test needs a port in it, and foreignLabels()
// takes its host, hs.example, as the user's own server.
const QString me = "@me:hs.example";
const QString rid = "!r:hs.example";
} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. QFETCH finds a
// column by name and type, so both must match the addColumn call. Slots without a table build a
// client, apply a Batch to it and query the result.
class TestRoomNaming : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other slots. The workspace rows of foreignLabels_data()
    // depend on it: "acme.quillo.chat" shortens to "acme" only while this domain is set.
    void initTestCase() { qputenv("QUILLO_WORKSPACE_DOMAIN", "quillo.chat"); }

    void names_data()
    {
        QTest::addColumn<QJsonArray>("extraState");
        QTest::addColumn<QString>("expected");
        // The event id is "$" plus the user id, so different members in one row get different
        // event ids. Membership defaults to "join", which leaves only the exceptions to be spelled
        // out.
        const auto m = [](const QString &id, const QString &name, const QString &membership = "join") {
            return member("$" + id, id, membership, name);
        };
        QTest::newRow("no one else") << QJsonArray{} << "Empty room";
        QTest::newRow("one partner") << QJsonArray{m("@ann:hs.example", "Ann")} << "Ann";
        QTest::newRow("two") << QJsonArray{m("@ann:hs.example", "Ann"), m("@bob:hs.example", "Bob")} << "Ann, Bob";
        // An invited member counts like a joined one, and an empty display name falls back to the
        // local part of the id, so @cid:hs.example appears as "cid".
        QTest::newRow("three, one invited, one without name")
            << QJsonArray{m("@ann:hs.example", "Ann"), m("@bob:hs.example", "Bob", "invite"), m("@cid:hs.example", "")}
            << "Ann, Bob, cid";
        // With four others, two are named and the rest counted: 4 - 2 gives "& 2 more", and the
        // next row's 5 - 2 gives "& 3 more".
        QTest::newRow("four") << QJsonArray{m("@ann:a.b", "Ann"), m("@bob:a.b", "Bob"), m("@cid:a.b", "Cid"), m("@dee:a.b", "Dee")}
                              << "Ann, Bob & 2 more";
        QTest::newRow("five") << QJsonArray{m("@ann:a.b", "Ann"), m("@bob:a.b", "Bob"), m("@cid:a.b", "Cid"),
                                            m("@dee:a.b", "Dee"), m("@eve:a.b", "Eve")}
                              << "Ann, Bob & 3 more";
        QTest::newRow("left members do not count")
            << QJsonArray{m("@ann:a.b", "Ann"), m("@bob:a.b", "Bob"), m("@cid:a.b", "Cid", "leave")} << "Ann, Bob";
        QTest::newRow("name state wins")
            << QJsonArray{m("@ann:a.b", "Ann"), state("$n", "m.room.name", "", me, {{"name", "Design"}})} << "Design";
        // A present but empty name must lead back to the member list, not to a blank title.
        QTest::newRow("cleared name counts as none")
            << QJsonArray{m("@ann:a.b", "Ann"), m("@bob:a.b", "Bob"), state("$n", "m.room.name", "", me, {{"name", ""}})}
            << "Ann, Bob";
        // The partner shares a display name with me: the computed name adds the user id.
        QTest::newRow("partner disambiguated") << QJsonArray{m("@ann:a.b", "Me")} << "Me";
        // These parentheses belong to the name itself, so they must survive even though the row
        // above expects the added user id to be gone.
        QTest::newRow("name with parentheses kept")
            << QJsonArray{m("@ann:a.b", "Ann (work)")} << "Ann (work)";
    }
    void names()
    {
        QFETCH(QJsonArray, extraState);
        QFETCH(QString, expected);
        auto c = makeClient(me);
        // The room starts with nobody but me; the row's events are appended afterwards. A new
        // client per row keeps one row's state out of the next.
        RoomBuilder b = roomWith(me, {});
        for (const QJsonValue &v : extraState)
            b.stateEvents.append(v);
        Batch().joined(rid, b).apply(*c);
        QCOMPARE(roomDisplayName(*c->room(rid)), expected);
    }

    void twoPersonRoomNamedWithName()
    {
        // A named two-person room is not an implicit DM.
        auto c = makeClient(me);
        RoomBuilder b = roomWith(me, {{"@ann:a.b", "Ann"}});
        b.stateEvents.append(state("$n", "m.room.name", "", me, {{"name", "Plans"}}));
        Batch().joined(rid, b).apply(*c);
        QVERIFY(!isImplicitDirect(*c->room(rid)));
        // Being an implicit DM and having a partner are separate questions: the name settles the
        // first, while the one other member is still returned as partner.
        QCOMPARE(dmPartner(*c->room(rid)), "@ann:a.b");
        QCOMPARE(otherDmMember(c.get(), rid), "@ann:a.b");
        QCOMPARE(otherDmMember(c.get(), "!unknown:a.b"), QString());
        QCOMPARE(otherDmMember(nullptr, rid), QString());
    }

    void directRules()
    {
        // The five rooms each take a different route through the rules. "three" and "listed" have
        // the same members, so only the m.direct entry can make "listed" direct. The "@x:y" entry
        // holds a string where a list belongs and must not disturb the others.
        auto c = makeClient(me);
        // Joined DM: implicit test; three people: no partner and not direct.
        Batch()
            .joined("!dm:hs.example", roomWith(me, {{"@ann:a.b", "Ann"}}))
            .joined("!three:hs.example", roomWith(me, {{"@ann:a.b", "Ann"}, {"@bob:a.b", "Bob"}}))
            .joined("!listed:hs.example", roomWith(me, {{"@ann:a.b", "Ann"}, {"@bob:a.b", "Bob"}}))
            .invited("!inv:hs.example", {state("", "m.room.member", me, "@zed:z.org", {{"membership", "invite"}, {"is_direct", true}}),
                                         state("", "m.room.member", "@zed:z.org", "@zed:z.org", {{"membership", "join"}})})
            .invited("!plaininv:hs.example", {state("", "m.room.member", me, "@zed:z.org", {{"membership", "invite"}})})
            .account("m.direct", {{"@ann:a.b", QJsonArray{"!listed:hs.example"}}, {"@x:y", "not a list"}})
            .apply(*c);
        const QSet<QString> direct = c->directRoomIds();
        QVERIFY(isDirectRoom(direct, *c->room("!dm:hs.example")));
        QVERIFY(!isDirectRoom(direct, *c->room("!three:hs.example")));
        // This call passes the client instead of the id set, so both overloads are covered.
        QVERIFY(isDirectRoom(c.get(), *c->room("!listed:hs.example")));
        QCOMPARE(dmPartner(*c->room("!three:hs.example")), QString());

        QVERIFY(isDirectInvite(*c->room("!inv:hs.example")));
        QCOMPARE(dmInviter(*c->room("!inv:hs.example")), "@zed:z.org");
        QVERIFY(!isImplicitDirect(*c->room("!inv:hs.example"))); // not joined yet
        // The invite is neither implicit nor listed in m.direct; its is_direct flag alone makes it
        // direct. The plain invite below lacks the flag and fails both checks.
        QVERIFY(isDirectRoom(direct, *c->room("!inv:hs.example")));
        QVERIFY(!isDirectInvite(*c->room("!plaininv:hs.example")));
        QVERIFY(!isDirectRoom(direct, *c->room("!plaininv:hs.example")));
    }

    void inviterAfterJoinComesFromPreviousContent()
    {
        auto c = makeClient(me);
        RoomBuilder b = roomWith(me, {{"@ann:a.b", "Ann"}, {"@bob:a.b", "Bob"}});
        // My current membership event is a join, so the invitation survives only in its unsigned
        // part. With both Ann and Bob in the room, the member count cannot reveal the inviter
        // either: prev_sender has to supply it.
        QJsonObject own = member("$me2", me, "join", "Me");
        own.insert("unsigned", QJsonObject{{"prev_content", QJsonObject{{"membership", "invite"}, {"is_direct", true}}},
                                           {"prev_sender", "@ann:a.b"}});
        b.stateEvents.append(own);
        Batch().joined(rid, b).apply(*c);
        QCOMPARE(dmInviter(*c->room(rid)), "@ann:a.b");
        QVERIFY(!isDirectInvite(*c->room(rid))); // a join is no invitation any more
    }

    void serverParts_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("server");
        QTest::newRow("user") << "@ann:example.org" << "example.org";
        // Only the text between the first and the second colon is returned, so ":8448" goes.
        QTest::newRow("port dropped") << "@ann:example.org:8448" << "example.org";
        QTest::newRow("room") << "!abc:hs.example" << "hs.example";
        QTest::newRow("no colon") << "@ann" << "";
        QTest::newRow("empty") << "" << "";
    }
    void serverParts()
    {
        QFETCH(QString, id);
        QFETCH(QString, server);
        QCOMPARE(serverPart(id), server);
    }

    void myServerNameKeepsPort()
    {
        auto c = makeClient("@me:hs.example:8448");
        // Unlike serverPart(), which would give "hs.example" here, this keeps the port.
        QCOMPARE(myServerName(c.get()), "hs.example:8448");
        QCOMPARE(myServerName(nullptr), QString());
    }

    void foreignLabels_data()
    {
        QTest::addColumn<QString>("myId");
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("label");
        QTest::newRow("same server") << me << "!r:hs.example" << false << "" << "";
        QTest::newRow("foreign room") << me << "!r:other.org" << false << "" << "other.org";
        QTest::newRow("workspace shortname") << me << "!r:acme.quillo.chat" << false << "" << "acme";
        // The domain is compared without regard to case, but the label keeps the spelling of the
        // id: "Acme".
        QTest::newRow("workspace case-insensitive") << me << "!r:Acme.QUILLO.chat" << false << "" << "Acme";
        // Removing ".quillo.chat" leaves "a.acme", which still contains a dot, so the full host is
        // shown.
        QTest::newRow("two labels deep is not a shortname") << me << "!r:a.acme.quillo.chat" << false << "" << "a.acme.quillo.chat";
        QTest::newRow("not the domain itself") << me << "!r:quillo.chat" << false << "" << "quillo.chat";
        // The host ends in "quillo.chat" but not in ".quillo.chat"; the match has to begin at a
        // dot.
        QTest::newRow("lookalike domain") << me << "!r:acme.evilquillo.chat" << false << "" << "acme.evilquillo.chat";
        QTest::newRow("my port ignored") << "@me:hs.example:8448" << "!r:hs.example" << false << "" << "";
        // In a direct room the partner's server replaces the room's. The port is dropped before
        // shortening, which gives "beta".
        QTest::newRow("dm partner decides") << me << "!r:hs.example" << true << "@ann:beta.quillo.chat:8448" << "beta";
        QTest::newRow("dm on my server, room elsewhere") << me << "!r:other.org" << true << "@ann:hs.example" << "";
        // Without a partner the label stays empty; the room's own server is no fallback.
        QTest::newRow("dm without partner") << me << "!r:other.org" << true << "" << "";
        QTest::newRow("room id without server") << me << "!r" << false << "" << "";
    }
    void foreignLabels()
    {
        QFETCH(QString, myId);
        QFETCH(QString, roomId);
        QFETCH(bool, direct);
        QFETCH(QString, partner);
        QFETCH(QString, label);
        matrix::Room room(roomId, myId);
        QCOMPARE(foreignServerLabel(myId, room, direct, partner), label);
    }

    void reduction_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("plain");
        QTest::newRow("plain words") << "  hello   there " << "hello there";
        QTest::newRow("fenced code") << "see\n```cpp\nlet x = `y`;\n```\ndone" << "see let x = y; done";
        QTest::newRow("inline code") << "run `rm -rf` now" << "run rm -rf now";
        QTest::newRow("image") << "look ![a cat](mxc://x/y) here" << "look a cat here";
        QTest::newRow("link") << "[the docs](https://x.org/a_b) please" << "the docs please";
        // A server with a dot is cut from the id, while "localhost" has none and stays. The comma
        // is not taken as part of the server.
        QTest::newRow("user id") << "ask @ann:example.org, or @bob:localhost" << "ask @ann, or @bob:localhost";
        QTest::newRow("user id with port") << "@ann:hs.example.org:8448 hi" << "@ann hi";
        QTest::newRow("bold, underline, strike") << "**a** __b__ ~~c~~ **d**" << "a b c d";
        // A greedy match would run from the first ** to the last and leave the inner marks in the
        // text.
        QTest::newRow("shortest match") << "**a** and **b**" << "a and b";
        QTest::newRow("italic on one line") << "*so* good" << "so good";
        // Emphasis has to be handled before line breaks turn into spaces, or "*a b*" would look
        // like italics on one line and lose its asterisks.
        QTest::newRow("asterisks across lines stay") << "*a\nb*" << "*a b*";
        QTest::newRow("line marks") << "# Title\n> quoted\n- item\n   * star\n+ plus\n12. twelfth" << "Title quoted item star plus twelfth";
        // Up to three leading spaces are allowed before a mark, as in the "star" line above.
        QTest::newRow("four spaces is not a mark") << "    - code" << "- code";
        QTest::newRow("hash without space") << "#general" << "#general";
        QTest::newRow("only marks") << "**" << "";
        QTest::newRow("empty") << "" << "";
    }
    void reduction()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, plain);
        QCOMPARE(plainTextReduction(markdown), plain);
    }

    void replyQuote_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("rest");
        QTest::newRow("quote, blank line, answer") << "> <@a:b> original\n> more\n\nthe answer" << "the answer";
        // Only the leading run of quoted lines is removed; a quote after the answer belongs to the
        // answer.
        QTest::newRow("no blank line") << "> quoted\n> again\nanswer\n> later" << "answer\n> later";
        QTest::newRow("not a reply") << "plain\n\ntext" << "plain\n\ntext";
        QTest::newRow("only quote") << "> just this" << "";
    }
    void replyQuote()
    {
        QFETCH(QString, body);
        QFETCH(QString, rest);
        QCOMPARE(stripReplyQuote(body), rest);
    }
};

QTEST_GUILESS_MAIN(TestRoomNaming)
#include "tst_room_naming.moc"
