// Room operations against the fake homeserver: creation, DMs (existing, concurrent, foreign
// servers), invitations and m.direct, spaces with the hierarchy fallback, the directory,
// favourites and muting.
#include "client/rooms/DirectMessages.h"
#include "client/rooms/DirectUpdate.h"
#include "client/rooms/Directory.h"
#include "client/rooms/Membership.h"
#include "client/rooms/RoomCreation.h"
#include "client/rooms/RoomList.h"
#include "client/rooms/RoomMuting.h"
#include "client/rooms/RoomNaming.h"
#include "client/rooms/RoomReads.h"
#include "client/rooms/SpaceHierarchy.h"
#include "client/rooms/SpaceLinks.h"
#include "matrix/Client.h"
#include "support/FakeHomeserver.h"

#include <QJsonArray>
#include <QTest>

using namespace quillo;
using namespace quillo::client;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;

namespace {

// Room ids contain "!" and ":", which must be escaped to form one path segment: "!r:localhost"
// becomes "%21r%3Alocalhost". The encoded bytes are plain ASCII, so the Latin-1 conversion loses
// nothing.
QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// Runs one operation to its answer.
template <typename T, typename F>
std::optional<T> await(F &&start, int timeoutMs = 20000)
{
    // The callback is tied to ctx and writes into out by reference, and both live only as long as
    // this call. The wait below runs the event loop, so network replies and timers are handled
    // meanwhile.
    QObject ctx;
    std::optional<T> out;
    start(matrix::Callback<T>(&ctx, [&out](T v) { out = std::move(v); }));
    (void)QTest::qWaitFor([&] { return out.has_value(); }, timeoutMs);
    // After a timeout the result is empty, which is why callers test it before looking inside.
    // When T is itself an optional, as for previews, the outer one says whether an answer came and
    // the inner one whether it held anything.
    return out;
}

// One fake homeserver with two accounts. Each test makes its own Scene, so rooms and the request
// log are not shared between tests. Call setUp() before client(), which reads the server address
// and the tokens. Declare the Scene before its clients, so that they are destroyed while the
// server still exists.
struct Scene
{
    FakeHomeserver hs;
    FakeAccount alice, bob;

    bool setUp()
    {
        if (!hs.start())
            return false;
        alice = hs.createUser("alice");
        bob = hs.createUser("bob");
        // A failed registration shows up here as an empty access token, so the test stops at setup
        // and not at some later request.
        return !alice.accessToken.isEmpty() && !bob.accessToken.isEmpty();
    }

    std::unique_ptr<matrix::Client> client(const FakeAccount &who)
    {
        matrix::ClientConfig cfg;
        cfg.homeserver = hs.baseUrl();
        cfg.userId = who.userId;
        cfg.deviceId = who.deviceId;
        cfg.accessToken = who.accessToken;
        // The sync store lives in memory, so each client starts without saved state and has to
        // learn its rooms from the server.
        auto c = std::make_unique<matrix::Client>(cfg, matrix::SyncStore::openInMemory());
        // The short back-off and the one-second poll are set before the sync starts, keeping
        // retries and idle polls well below the ten seconds that the tests allow for most sync
        // results.
        c->syncLoop().setBackoff(100, 400);
        c->syncLoop().setPollTimeoutMs(1000);
        c->startSync();
        return c;
    }

    // Client requests seen by the server, as "METHOD path".
    QStringList requests(const QString &pathPart)
    {
        // The path is matched by substring, and the order of the server's log is kept. Tests can
        // therefore check the number of requests as well as their sequence.
        QStringList out;
        for (const QJsonValue &v : hs.control("GET", "/requests").body.value("requests").toArray()) {
            const QJsonObject r = v.toObject();
            if (r.value("path").toString().contains(pathPart))
                out << r.value("method").toString() + " " + r.value("path").toString();
        }
        return out;
    }
    QJsonObject roomState(const FakeAccount &who, const QString &roomId, const QString &type, const QString &key = {})
    {
        // The state key is encoded because it may be a room id, as it is for space links. An empty
        // key leaves the path ending in a slash.
        return hs.request("GET", "/_matrix/client/v3/rooms/" + enc(roomId) + "/state/" + type + "/" + enc(key), who.accessToken).body;
    }
};

using IdResult = matrix::Result<QString>;
using VoidResult = matrix::VoidResult;

} // namespace

class TestRoomsFakehs : public QObject
{
    Q_OBJECT
private slots:
    // The timing is reached through a reference to shared state, so setting it once here holds for
    // the tests that follow.
    void initTestCase() { directUpdateTiming() = {100, 5000}; }

    void creationAndDirectory()
    {
        Scene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        auto c = s.client(s.alice);

        const auto open = await<IdResult>([&](auto d) { createChannel(c.get(), "Lobby", false, d); });
        QVERIFY(open && open->ok());
        // The flag makes the channel private: this one must be encrypted and invite-only, while
        // "Lobby" above, created with false, gets the join rule "public".
        const auto closed = await<IdResult>([&](auto d) { createChannel(c.get(), "Vault", true, d); });
        QVERIFY(closed && closed->ok());
        QCOMPARE(s.roomState(s.alice, closed->value, "m.room.encryption").value("algorithm").toString(), "m.megolm.v1.aes-sha2");
        QCOMPARE(s.roomState(s.alice, closed->value, "m.room.join_rules").value("join_rule").toString(), "invite");
        QCOMPARE(s.roomState(s.alice, open->value, "m.room.join_rules").value("join_rule").toString(), "public");
        // The default of -1 makes a missing entry fail the comparison; with toInt() alone it would
        // pass as 0.
        QCOMPARE(s.roomState(s.alice, open->value, "m.room.power_levels").value("events").toObject().value("m.call.member").toInt(-1), 0);

        // The list holds Bob twice and an empty id. Creation must still succeed, and Bob's
        // invitation is checked further down.
        const auto group = await<IdResult>([&](auto d) { createGroup(c.get(), {s.bob.userId, "", s.bob.userId}, {}, d); });
        QVERIFY(group && group->ok());
        const auto space = await<IdResult>([&](auto d) { createSpace(c.get(), "  Crew ", true, d); });
        QVERIFY(space && space->ok());
        QCOMPARE(s.roomState(s.alice, space->value, "m.room.name").value("name").toString(), "Crew");

        // Bob sees the unencrypted channel (and the public space) in the directory, not the vault.
        auto b = s.client(s.bob);
        // A search text of spaces counts as no filter and lists the directory with GET, whereas
        // "lob" below is sent with POST. The request log is checked for both.
        const auto all = await<matrix::Result<QList<PublicRoomItem>>>([&](auto d) { searchPublicRooms(b.get(), "  ", d); });
        QVERIFY(all && all->ok());
        QStringList listed;
        for (const PublicRoomItem &p : all->value)
            listed << p.id;
        QVERIFY(listed.contains(open->value));
        QVERIFY(!listed.contains(closed->value));
        const auto found = await<matrix::Result<QList<PublicRoomItem>>>([&](auto d) { searchPublicRooms(b.get(), "lob", d); });
        QVERIFY(found && found->ok());
        // "lob" finds "Lobby" whatever the case, and the public space "Crew" must not slip in.
        QCOMPARE(found->value.size(), 1);
        QCOMPARE(found->value[0].name, "Lobby");
        QVERIFY(!found->value[0].joined);
        QVERIFY(s.requests("publicRooms").contains("GET /_matrix/client/v3/publicRooms"));
        QVERIFY(s.requests("publicRooms").contains("POST /_matrix/client/v3/publicRooms"));

        const auto joined = await<IdResult>([&](auto d) { joinPublicRoom(b.get(), open->value, d); });
        QVERIFY(joined && joined->ok());
        QCOMPARE(joined->value, open->value);
        // The group invite reached Bob.
        QTRY_VERIFY_WITH_TIMEOUT(b->room(group->value) && b->room(group->value)->membership() == "invite", 10000);

        const auto preview = await<std::optional<RoomPreviewInfo>>([&](auto d) { getRoomPreview(b.get(), open->value, d); });
        QVERIFY(preview && *preview);
        QCOMPARE((*preview)->name, "Lobby");
        // Bob is not in the invite-only room, so an answer must arrive but carry no preview: the
        // outer optional is set, the inner one empty.
        const auto nothing = await<std::optional<RoomPreviewInfo>>([&](auto d) { getRoomPreview(b.get(), closed->value, d); });
        QVERIFY(nothing && !*nothing);

        // Without a client the creating operations say so.
        const auto offline = await<IdResult>([&](auto d) { createChannel(nullptr, "x", true, d); });
        // A null client still has to produce an answer through the callback; otherwise await()
        // would run into its timeout and offline would be empty.
        QVERIFY(offline && !offline->ok());
        QCOMPARE(offline->error->message(), "Not connected");
    }

    void directMessages()
    {
        Scene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        auto c = s.client(s.alice);
        QTRY_VERIFY_WITH_TIMEOUT(c->syncState() == "SYNCING" || c->syncState() == "PREPARED", 10000);

        // Two quick calls, one room.
        QObject ctx;
        std::optional<IdResult> first, second;
        startDirectMessage(c.get(), s.bob.userId, matrix::Callback<IdResult>(&ctx, [&](IdResult r) { first = r; }));
        startDirectMessage(c.get(), s.bob.userId, matrix::Callback<IdResult>(&ctx, [&](IdResult r) { second = r; }));
        // Both calls were made before the event loop ran again, so the first creation is still
        // open. The second must attach itself to it, leaving the count at 1 and not 2.
        QCOMPARE(directCreationsInFlight(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(first && second, 15000);
        QVERIFY(first->ok() && second->ok());
        QCOMPARE(first->value, second->value);
        // Equal ids alone could not rule out a second, abandoned room; the server's log does.
        QCOMPARE(s.requests("/createRoom").size(), 1);
        // The entry must be gone once both callers have their answer, or later calls for Bob would
        // wait on a finished creation.
        QCOMPARE(directCreationsInFlight(), 0);

        // Bob's invite is a direct one; the room lands in m.direct and is found again.
        QTRY_VERIFY_WITH_TIMEOUT(c->directRoomIds().contains(first->value), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(c->room(first->value) && c->room(first->value)->state().membership(s.bob.userId) == "invite", 10000);
        // Nothing is in flight now, so the room has to be found from synced data. That is why the
        // test first waits for the m.direct entry and for Bob's membership to arrive.
        const auto again = await<IdResult>([&](auto d) { startDirectMessage(c.get(), s.bob.userId, d); });
        QVERIFY(again && again->ok());
        QCOMPARE(again->value, first->value);
        QCOMPARE(s.requests("/createRoom").size(), 1);
        const QList<RoomItem> items = listRooms(c.get());
        QCOMPARE(items.size(), 1);
        QVERIFY(items[0].isDirect);
        // Bob is invited but has not joined, so the partner is pending, yet the room already
        // carries his name.
        QVERIFY(items[0].dmPartnerPending);
        QCOMPARE(items[0].name, "bob");

        // Bob accepts: the invite was direct, so his m.direct gets the room under Alice.
        auto b = s.client(s.bob);
        QTRY_VERIFY_WITH_TIMEOUT(b->room(first->value) && b->room(first->value)->membership() == "invite", 10000);
        QCOMPARE(dmInviter(*b->room(first->value)), s.alice.userId);
        // value(0) returns a default item when the list is empty, so a missing room fails the
        // check instead of reading past the end.
        QVERIFY(listRooms(b.get()).value(0).isDirect);
        const auto accepted = await<VoidResult>([&](auto d) { acceptInvite(b.get(), first->value, d); });
        QVERIFY(accepted && accepted->ok());
        // The answer may come before the sync does (its wait for the echo is bounded).
        QTRY_VERIFY_WITH_TIMEOUT(b->directRoomIds().contains(first->value), 15000);
        // m.direct maps a partner's id to a list of rooms, so Bob's copy files the room under
        // Alice's id.
        QCOMPARE(b->accountData("m.direct").value(s.alice.userId).toArray(), QJsonArray{first->value});
    }

    void foreignServers()
    {
        Scene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        auto c = s.client(s.alice);
        // The person is looked up before any room is made. An unknown user and an unreachable
        // server end in different messages, so the next call repeats the attempt with a server
        // error injected on the profile path.
        const auto missing = await<IdResult>([&](auto d) { startDirectMessage(c.get(), "@nobody:elsewhere.org", d); });
        QVERIFY(missing && !missing->ok());
        QCOMPARE(missing->error->message(),
                 "No user \"@nobody:elsewhere.org\" on their server — double-check the exact handle (e.g. @name:elsewhere.org).");
        QVERIFY(s.hs.injectFault("/profile/", FakeHomeserver::Fault::ServerError));
        const auto down = await<IdResult>([&](auto d) { startDirectMessage(c.get(), "@someone:down.example", d); });
        QVERIFY(down && !down->ok());
        QCOMPARE(down->error->message(), "Can't reach their server — it may be down or not federated with yours.");
        // Neither failed attempt may leave an empty room behind.
        QVERIFY(s.requests("/createRoom").isEmpty());
    }

    void spacesWithHierarchyFallback()
    {
        Scene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        auto a = s.client(s.alice);
        const auto space = await<IdResult>([&](auto d) { createSpace(a.get(), "Crew", true, d); });
        const auto general = await<IdResult>([&](auto d) { createChannel(a.get(), "General", false, d); });
        const auto random = await<IdResult>([&](auto d) { createChannel(a.get(), "Random", false, d); });
        QVERIFY(space && space->ok() && general && general->ok() && random && random->ok());
        for (const QString &child : {general->value, random->value}) {
            const auto added = await<VoidResult>([&](auto d) { addRoomToSpace(a.get(), space->value, child, d); });
            QVERIFY(added && added->ok());
        }
        // A space link consists of two state events: m.space.child in the space, keyed by the
        // room, and m.space.parent in the room, keyed by the space. Both are checked here.
        QCOMPARE(s.roomState(s.alice, space->value, "m.space.child", general->value).value("via").toArray(), QJsonArray{"localhost"});
        QCOMPARE(s.roomState(s.alice, general->value, "m.space.parent", space->value).value("canonical").toBool(), true);
        // Random is suggested.
        s.hs.request("PUT", "/_matrix/client/v3/rooms/" + enc(space->value) + "/state/m.space.child/" + enc(random->value),
                     s.alice.accessToken, {{"via", QJsonArray{"localhost"}}, {"suggested", true}});

        // An older server: only the unstable hierarchy answers.
        QCOMPARE(s.hs.control("POST", "/unrecognized", {{"endpoints", QJsonArray{"hierarchy", "summary"}}}).status, 200);
        auto b = s.client(s.bob);
        // Bob has joined neither the space nor its rooms, so the list has to come from the
        // server's hierarchy answer and not from his own synced state.
        const auto children = await<QList<SpaceChildItem>>([&](auto d) { getSpaceChildren(b.get(), space->value, d); });
        QVERIFY(children);
        QCOMPARE(children->size(), 2);
        QCOMPARE((*children)[0].name, "General");
        QVERIFY(!(*children)[0].suggested);
        QVERIFY((*children)[1].suggested);
        QVERIFY(!(*children)[0].joined);
        // The unstable prefix in the log proves that the fallback ran; the children alone would
        // not show which path answered.
        QVERIFY(!s.requests("org.matrix.msc2946").isEmpty());
        QVERIFY(s.requests("org.matrix.msc2946").first().contains("/hierarchy"));

        // The cache is shared state, so it is emptied to make sure that getSpaceMeta() has to ask
        // the server.
        spaceMetaCache().clear();
        const auto meta = await<std::optional<SpaceMetaInfo>>([&](auto d) { getSpaceMeta(b.get(), space->value, d); });
        QVERIFY(meta && *meta);
        QCOMPARE((*meta)->name, "Crew");
        QCOMPARE((*meta)->childCount, 2);
        // Only Alice is in the space at this point. The two linked channels count as children, not
        // as members.
        QCOMPARE((*meta)->memberCount, 1);
        // The summary endpoint was switched off together with the stable hierarchy, so the preview
        // has to be obtained another way.
        const auto preview = await<std::optional<RoomPreviewInfo>>([&](auto d) { getRoomPreview(b.get(), general->value, d); });
        QVERIFY(preview && *preview);
        QCOMPARE((*preview)->name, "General");

        // Joining the space and a listed channel; a bad one is skipped.
        const auto joined = await<VoidResult>([&](auto d) {
            joinSpaceWithChannels(b.get(), space->value, {general->value, "!missing:localhost"}, d);
        });
        QVERIFY(joined && joined->ok());
        // Joining changes the member count, so the cached entry for this space must not outlive
        // the join.
        QVERIFY(!spaceMetaCache().contains(space->value));
        QTRY_VERIFY_WITH_TIMEOUT(b->room(general->value) && b->room(general->value)->membership() == "join", 10000);
        QTRY_VERIFY_WITH_TIMEOUT(listSpaces(b.get()).size() == 1, 10000);
        // Both linked channels are listed although Bob joined only General, since the links come
        // from the space's state.
        QTRY_COMPARE_WITH_TIMEOUT(listSpaces(b.get())[0].childRoomIds.size(), 2, 10000);
        QVERIFY(!listSpaces(b.get())[0].canManage);
        QTRY_COMPARE_WITH_TIMEOUT(listRooms(b.get()).value(0).parentSpaceId, space->value, 10000);
        // A channel that cannot be joined is skipped, but failing to join the space itself is
        // reported as an error.
        const auto refused = await<VoidResult>([&](auto d) { joinSpaceWithChannels(b.get(), "!nope:localhost", {}, d); });
        QVERIFY(refused && !refused->ok());

        // Removing empties both links.
        const auto removed = await<VoidResult>([&](auto d) { removeRoomFromSpace(a.get(), space->value, random->value, d); });
        QVERIFY(removed && removed->ok());
        // Matrix state events cannot be deleted, so a link is removed by writing empty content;
        // that is what isEmpty() sees.
        QVERIFY(s.roomState(s.alice, space->value, "m.space.child", random->value).isEmpty());
    }

    void favouritesAndMuting()
    {
        Scene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        auto c = s.client(s.alice);
        const auto room = await<IdResult>([&](auto d) { createChannel(c.get(), "Noise", true, d); });
        QVERIFY(room && room->ok());
        const QString rid = room->value;
        QTRY_VERIFY_WITH_TIMEOUT(c->room(rid), 10000);

        const auto fav = await<VoidResult>([&](auto d) { setFavourite(c.get(), rid, true, d); });
        QVERIFY(fav && fav->ok());
        QTRY_VERIFY_WITH_TIMEOUT(listRooms(c.get()).value(0).isFavourite, 10000);
        const auto unfav = await<VoidResult>([&](auto d) { setFavourite(c.get(), rid, false, d); });
        QVERIFY(unfav && unfav->ok());
        QTRY_VERIFY_WITH_TIMEOUT(!listRooms(c.get()).value(0).isFavourite, 10000);

        // The room id is encoded here as well, because the log comparisons below expect the
        // escaped path.
        const QString rulePath = "/pushrules/global/room/" + enc(rid);
        s.hs.control("DELETE", "/requests");
        // Unmuting a room without a rule sends nothing.
        const auto noop = await<VoidResult>([&](auto d) { setRoomMuted(c.get(), rid, false, d); });
        QVERIFY(noop && noop->ok());
        // The log was cleared just before the call, so an empty result shows that no rule was
        // deleted and no refetch made.
        QVERIFY(s.requests("/pushrules").isEmpty());

        // A notifying room rule is replaced by a silent one.
        s.hs.request("PUT", "/_matrix/client/v3" + rulePath, s.alice.accessToken, {{"actions", QJsonArray{"notify"}}});
        QTRY_VERIFY_WITH_TIMEOUT(!roomPushRule(c.get(), rid).isEmpty(), 10000);
        // Having a room rule is not enough to count as muted; this one has the action "notify".
        QVERIFY(!isRoomMuted(c.get(), rid));
        s.hs.control("DELETE", "/requests");
        const auto muted = await<VoidResult>([&](auto d) { setRoomMuted(c.get(), rid, true, d); });
        QVERIFY(muted && muted->ok());
        // The whole sequence is compared: the old rule is deleted, the silent one written, and the
        // rules fetched last, so that the refetch sees the finished change.
        QCOMPARE(s.requests("/pushrules"), (QStringList{"DELETE /_matrix/client/v3" + rulePath, "PUT /_matrix/client/v3" + rulePath,
                                                        "GET /_matrix/client/v3/pushrules/"}));
        QVERIFY(isRoomMuted(c.get(), rid)); // seen at once through the refetch

        s.hs.control("DELETE", "/requests");
        const auto unmuted = await<VoidResult>([&](auto d) { setRoomMuted(c.get(), rid, false, d); });
        QVERIFY(unmuted && unmuted->ok());
        // Unmuting only deletes the room rule and refetches; no notifying rule is written in its
        // place.
        QCOMPARE(s.requests("/pushrules"), (QStringList{"DELETE /_matrix/client/v3" + rulePath, "GET /_matrix/client/v3/pushrules/"}));
        QVERIFY(!isRoomMuted(c.get(), rid));

        // A refused change is still followed by the refetch, then reported.
        s.hs.control("DELETE", "/requests");
        // The fault covers changes to room rules but not the refetch, whose path is only
        // "/pushrules/".
        QVERIFY(s.hs.injectFault("/pushrules/global/room/", FakeHomeserver::Fault::ServerError));
        const auto failed = await<VoidResult>([&](auto d) { setRoomMuted(c.get(), rid, true, d); });
        QVERIFY(failed && !failed->ok());
        // Unmuting has already removed the rule, so there is nothing to delete: one refused PUT
        // and one GET make two requests.
        QCOMPARE(s.requests("/pushrules").size(), 2);
        // The room stays unmuted, because the local rules follow the server and not the attempted
        // change.
        QVERIFY(!isRoomMuted(c.get(), rid));
    }
};

// This main creates a QCoreApplication, so the tests need no display but still have the event loop
// that await() and the sync depend on.
QTEST_GUILESS_MAIN(TestRoomsFakehs)
#include "tst_rooms_fakehs.moc"
