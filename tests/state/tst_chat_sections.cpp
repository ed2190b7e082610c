// The chat store's pure parts: list models that follow by row, and the sections and counts
// derived from the room and space lists.
#include "state/RoomSections.h"
#include "state/models/RoomListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace quillo;
using client::RoomItem;
using client::SpaceItem;

namespace {
// Builds a room whose name is its id without the leading "!". The flags are "dm", "fav", "invite"
// and "waiting", in any combination; an unknown word is ignored, so a misspelt flag gives a plain
// room.
RoomItem room(
    const QString &id, std::initializer_list<const char *> flags = {}, int unread = 0, int mentions = 0)
{
    RoomItem r;
    r.id = id;
    r.name = id.mid(1);
    r.unread = unread;
    r.mentionHighlight = mentions;
    for (const char *f : flags) {
        // Wrapped so that == compares the text; two plain char pointers would be compared by
        // address.
        const QByteArray flag(f);
        r.isDirect |= flag == "dm";
        r.isFavourite |= flag == "fav";
        r.pendingInvite |= flag == "invite";
        r.dmPartnerPending |= flag == "waiting";
    }
    return r;
}

// Membership is recorded on the space's side, as a list of child room ids. A room's own
// parentSpaceId is a separate field that the ghost space test sets by hand.
SpaceItem space(const QString &id, const QStringList &children, bool invite = false)
{
    SpaceItem s;
    s.id = id;
    s.name = id.mid(1);
    s.childRoomIds = children;
    s.pendingInvite = invite;
    return s;
}

// Reduces rooms to their ids in order, so a failed comparison prints something readable.
QStringList ids(const QList<RoomItem> &rooms)
{
    QStringList out;
    for (const RoomItem &r : rooms)
        out << r.id;
    return out;
}

QStringList ids(const state::RoomListModel &model)
{
    return ids(model.items());
}
} // namespace

class TestChatSections : public QObject {
    Q_OBJECT

private slots:
    // Feeds whole lists to setItems() and checks that the model works out the smallest row
    // changes, since a reset would cost a view its scroll position and selection. The spies keep
    // counting from step to step unless cleared, so the expected numbers are running totals.
    void modelFollowsRowByRowWithoutReset()
    {
        state::RoomListModel model;
        // Checks the model's consistency at every signal it emits and reports a broken rule as a
        // failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&model, &state::KeyedListModel::countChanged);

        model.setItems({ room("!a"), room("!b"), room("!c"), room("!d") });
        QCOMPARE(ids(model), QStringList({ "!a", "!b", "!c", "!d" }));
        // Four rooms entering an empty list are one insertion of rows 0 to 3, not four.
        QCOMPARE(inserts.size(), 1);

        // A message arrives in !c: it moves to the top and its count changes.
        model.setItems({ room("!c", {}, 1), room("!a"), room("!b"), room("!d") });
        QCOMPARE(ids(model), QStringList({ "!c", "!a", "!b", "!d" }));
        QCOMPARE(moves.size(), 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(model.data(model.index(0), state::RoomListModel::UnreadRole).toInt(), 1);

        // One room left, one joined, the rest unchanged.
        changes.clear();
        model.setItems({ room("!e"), room("!c", {}, 1), room("!a"), room("!d") });
        QCOMPARE(ids(model), QStringList({ "!e", "!c", "!a", "!d" }));
        QCOMPARE(removes.size(), 1);
        // The first fill is still counted, so the second insertion is !e alone.
        QCOMPARE(inserts.size(), 2);
        QCOMPARE(changes.size(), 0);

        // Runs come in and go out as one change each (a page of history, a new list).
        inserts.clear();
        removes.clear();
        model.setItems({ room("!x"), room("!y"), room("!e"), room("!c", {}, 1), room("!a"), room("!d"), room("!p"),
            room("!q"), room("!r") });
        QCOMPARE(ids(model), QStringList({ "!x", "!y", "!e", "!c", "!a", "!d", "!p", "!q", "!r" }));
        QCOMPARE(inserts.size(), 2);
        // Arguments 1 and 2 are the first and last row. !x and !y come in as rows 0 to 1; with
        // those in place, !p, !q and !r land on rows 6 to 8 of nine.
        QCOMPARE(inserts.at(0).at(1).toInt(), 0);
        QCOMPARE(inserts.at(0).at(2).toInt(), 1);
        QCOMPARE(inserts.at(1).at(1).toInt(), 6);
        QCOMPARE(inserts.at(1).at(2).toInt(), 8);
        model.setItems({ room("!x"), room("!r") });
        QCOMPARE(ids(model), QStringList({ "!x", "!r" }));
        QCOMPARE(removes.size(), 1);
        // Only the ends survive, so rows 1 to 7, from !y to !q, leave in a single removal.
        QCOMPARE(removes.at(0).at(1).toInt(), 1);
        QCOMPARE(removes.at(0).at(2).toInt(), 7);

        // A repeated key (never expected from the client) still ends in a consistent list.
        model.setItems({ room("!a"), room("!a"), room("!d") });
        // How many of the repeated rows remain is left open; the count and the items only have to
        // agree.
        QCOMPARE(model.count(), int(model.items().size()));
        QCOMPARE(ids(model).first(), "!a");

        model.setItems({});
        QCOMPARE(model.count(), 0);
        QCOMPARE(resets.size(), 0);
        // The length goes from 0 to 4, then 9, 2 and finally 0. A lower bound is used because it
        // may also change within one setItems() call.
        QVERIFY(counts.size() >= 3);
    }

    void sectionsAtHomeAndInASpace()
    {
        // The order matters: results keep it, and the checks at the end pick rooms by index, with
        // 0 for !general, 3 for !ann and 7 for !lone.
        const QList<RoomItem> rooms = {
            room("!general", {}, 3),
            room("!design", {}, 0, 2),
            room("!fav", { "fav" }),
            room("!ann", { "dm" }, 4),
            room("!favdm", { "dm", "fav" }),
            room("!waiting", { "dm", "waiting" }),
            room("!invited", { "invite" }, 1),
            room("!lone"),
        };
        const QList<SpaceItem> spaces
            = { space("!eng", { "!design", "!general" }), space("!invite", {}, true) };

        // A room lands in one section by its strongest trait: !waiting is a direct chat but shows
        // as a sent invitation, and !favdm shows under the favourites and not the directs.
        const state::RoomSections home = state::deriveSections(rooms, spaces, "home", {});
        QCOMPARE(ids(home.invites), QStringList({ "!invited" }));
        QCOMPARE(ids(home.sentInvites), QStringList({ "!waiting" }));
        QCOMPARE(ids(home.favorites), QStringList({ "!fav", "!favdm" }));
        // Conversations at home: in no joined space and not favourite.
        QCOMPARE(ids(home.channels), QStringList({ "!lone" }));
        QCOMPARE(ids(home.directs), QStringList({ "!ann" }));
        QCOMPARE(ids(home.branchlessChannels), QStringList({ "!lone" }));
        // Invitations do not count; 3 + 4 unread and 2 mentions do.
        QCOMPARE(home.notificationCount, 7);
        // The totals cover rooms that home does not list: !general's 3 unread and !design's 2
        // mentions both sit in !eng.
        QCOMPARE(home.mentionCount, 2);

        const state::RoomSections eng = state::deriveSections(rooms, spaces, "!eng", {});
        // The order comes from the room list, not from the space, which names !design first.
        QCOMPARE(ids(eng.channels), QStringList({ "!general", "!design" }));
        // An unknown space shows every conversation.
        const state::RoomSections gone = state::deriveSections(rooms, spaces, "!gone", {});
        // !fav is back among the channels here, although home keeps favourites out of them.
        QCOMPARE(ids(gone.channels), QStringList({ "!general", "!design", "!fav", "!lone" }));

        // Badges and the order by need: the invitation first, then mentions.
        QCOMPARE(home.spaces.size(), 2);
        // The plain list keeps the order given, so index 0 is !eng: its mentions come from !design
        // and its unread mark is set. spacesByNeed holds the same two spaces, reordered.
        QCOMPARE(home.spaces[0].mentions, 2);
        QVERIFY(home.spaces[0].unread);
        QCOMPARE(home.spacesByNeed[0].item.id, "!invite");
        QCOMPARE(home.spacesByNeed[1].item.id, "!eng");

        QVERIFY(state::roomBelongsTo(rooms[3], "home", spaces));
        QVERIFY(!state::roomBelongsTo(rooms[0], "home", spaces));
        QVERIFY(state::roomBelongsTo(rooms[0], "!eng", spaces));
        QVERIFY(!state::roomBelongsTo(rooms[7], "!eng", spaces));
    }

    void ghostSpacesGroupUnjoinedParentsByName()
    {
        // Four rooms name a parent space: two that are known only by name, one whose name is still
        // empty and one that is joined.
        RoomItem a = room("!a");
        a.parentSpaceId = "!zeta";
        RoomItem b = room("!b");
        b.parentSpaceId = "!alpha";
        RoomItem c = room("!c");
        c.parentSpaceId = "!loading";
        RoomItem d = room("!d");
        d.parentSpaceId = "!joined";
        const QList<SpaceItem> spaces = { space("!joined", {}) };
        const QHash<QString, QString> names
            = { { "!zeta", "Zeta" }, { "!alpha", "Alpha" }, { "!loading", "" } };
        const state::RoomSections s = state::deriveSections({ a, b, c, d }, spaces, "home", names);
        QCOMPARE(s.ghostSpaces.size(), 2);
        // Sorted by name: Alpha comes first although !a, which belongs to Zeta, leads the room
        // list.
        QCOMPARE(s.ghostSpaces[0].name, "Alpha");
        QCOMPARE(ids(s.ghostSpaces[0].channels), QStringList({ "!b" }));
        QCOMPARE(s.ghostSpaces[1].name, "Zeta");
        // A parent still loading, or one that is joined, leaves the room branchless.
        QCOMPARE(ids(s.branchlessChannels), QStringList({ "!c", "!d" }));
    }
};

QTEST_GUILESS_MAIN(TestChatSections)
#include "tst_chat_sections.moc"
