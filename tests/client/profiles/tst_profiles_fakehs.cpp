// Profiles against the fake homeserver: own profile and its per-start state, status message
// under rate limits, extended profile prefixes, profile cards, user search and the ignore list.
#include "Scene.h"
#include "client/profiles/ExtendedProfile.h"
#include "client/profiles/IgnoredUsers.h"
#include "client/profiles/OwnProfile.h"
#include "client/profiles/RemoteProfiles.h"
#include "client/profiles/StatusMessage.h"
#include "client/profiles/UserCard.h"
#include "client/profiles/UserSearch.h"

#include <QJsonArray>
#include <QTest>

using namespace quillo::client;
using namespace quillo::test;
using quillo::matrix::Client;
using quillo::matrix::VoidResult;

namespace {

// Starts an asynchronous call with a callback and runs the event loop until the answer is there. T
// has to be named by the caller, as it cannot be deduced from the arguments; Start can. Running
// out of time aborts the whole run, because there is no value to return.
template <typename T, typename Start> T await(Start start, int timeoutMs = 20000)
{
    Answer<T> a;
    start(a.callback());
    if (!QTest::qWaitFor([&] { return a.value.has_value(); }, timeoutMs))
        qFatal("no answer in time");
    return *a.value;
}

// Gives an empty text on success, so it can be passed as a failure message without checking for an
// error first.
QString errorOf(const VoidResult &r)
{
    return r.error ? r.error->message() : QString();
}

// Requests of one method whose decoded path contains `part`.
int requestsTo(FakeHomeserver &hs, const QString &method, const QString &part)
{
    // The count covers the server's whole log since it was last emptied with DELETE /requests, so
    // tests that count the same path twice must empty it in between.
    int n = 0;
    for (const QJsonValue &v : hs.control("GET", "/requests").body.value("requests").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value("method").toString() == method
            && QUrl::fromPercentEncoding(o.value("path").toString().toUtf8()).contains(part))
            ++n;
    }
    return n;
}

// Encodes the id, because its "@" and ":" would otherwise stand bare in the path.
QString profilePath(const QString &userId)
{
    return "/_matrix/client/v3/profile/" + enc(userId);
}

// The fake homeserver with its people and rooms. Alice owns the clients under test, bob and carol
// share rooms with her, and dave is in none. setUp must have returned true before the ids are
// used.
struct Cast {
    FakeHomeserver hs;
    FakeAccount alice, bob, carol, dave;
    QString team, pair;

    bool setUp()
    {
        if (!hs.start())
            return false;
        alice = hs.createUser("alice");
        bob = hs.createUser("bob");
        carol = hs.createUser("carol");
        dave = hs.createUser("dave");
        // Bob and dave get a name and a picture while carol gets neither, so cards can be checked
        // both with a set profile and with the fallback to the local part.
        hs.request(
            "PUT", profilePath(bob.userId) + "/displayname", bob.accessToken, { { "displayname", "Bobby" } });
        hs.request("PUT", profilePath(bob.userId) + "/avatar_url", bob.accessToken,
            { { "avatar_url", "mxc://localhost/bobpic" } });
        hs.request("PUT", profilePath(dave.userId) + "/displayname", dave.accessToken,
            { { "displayname", "Dave D" } });
        hs.request("PUT", profilePath(dave.userId) + "/avatar_url", dave.accessToken,
            { { "avatar_url", "mxc://localhost/davepic" } });
        // The public preset lets the others join without an invitation.
        team = hs.createRoom(alice, { { "name", "Team" }, { "preset", "public_chat" } });
        pair = hs.createRoom(alice, { { "name", "Pair" }, { "preset", "public_chat" } });
        // Team ends up with alice, bob and carol, and Pair with alice and carol only. Dave stays
        // outside both, so his profile has to be looked up.
        if (team.isEmpty() || pair.isEmpty() || !hs.join(bob, team) || !hs.join(carol, team)
            || !hs.join(carol, pair))
            return false;
        // Alice has to be listed again with 100, as this content replaces the room's levels. Carol
        // is left out and falls to the default of 0.
        const QJsonObject levels { { "users", QJsonObject { { alice.userId, 100 }, { bob.userId, 50 } } },
            { "users_default", 0 } };
        return hs.request("PUT", "/_matrix/client/v3/rooms/" + enc(team) + "/state/m.room.power_levels/",
                     alice.accessToken, levels)
                   .status
            == 200;
    }

    // A client of alice that has synced once.
    std::unique_ptr<Client> syncedAlice()
    {
        auto c = clientFor(hs, alice);
        // Keeps each long poll to half a second, so an idle sync request does not stay open for
        // long.
        c->syncLoop().setPollTimeoutMs(500);
        c->startSync();
        // Either state will do: by the time of the check the loop may already have moved on from
        // PREPARED.
        if (!QTest::qWaitFor(
                [&] { return c->syncState() == "PREPARED" || c->syncState() == "SYNCING"; }, 15000))
            qFatal("first sync did not finish");
        return c;
    }
};

} // namespace

class TestProfilesFakeHs : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each table row. The cache is one shared instance and every server
    // is given the same user names, so entries of an earlier row would answer for the new one.
    void init() { RemoteProfileCache::instance().clear(); }

    void ownProfileIsReadSetAndForgottenPerStart()
    {
        Cast cast;
        QVERIFY2(cast.setUp(), qPrintable(cast.hs.errorString()));
        // This client never syncs, so all it knows of the profile comes from the calls below.
        auto client = clientFor(cast.hs, cast.alice);
        QVERIFY(!getMyProfile(nullptr));
        // Nothing read yet and nothing known: the local part.
        QCOMPARE(getMyProfile(client.get())->displayName, "alice");
        QCOMPARE(getMyProfile(client.get())->avatarUrl, QString());

        // Changes the name behind the client's back; only the load that follows can bring it in.
        cast.hs.request("PUT", profilePath(cast.alice.userId) + "/displayname", cast.alice.accessToken,
            { { "displayname", "Alice A" } });
        await<VoidResult>([&](auto cb) { loadMyProfileFromServer(client.get(), cb); });
        QCOMPARE(getMyProfile(client.get())->displayName, "Alice A");

        QVERIFY(await<VoidResult>([&](auto cb) { setDisplayName(client.get(), "Ali", cb); }).ok());
        // A successful set updates the client's copy without another load, and the request below
        // shows that the server has it too.
        QCOMPARE(getMyProfile(client.get())->displayName, "Ali");
        QCOMPARE(
            cast.hs.request("GET", profilePath(cast.alice.userId), {}).body.value("displayname").toString(),
            "Ali");

        const VoidResult set = await<VoidResult>(
            [&](auto cb) { setMyAvatar(client.get(), "png bytes", "me.png", "image/png", cb); });
        QVERIFY2(set.ok(), qPrintable(errorOf(set)));
        // The address is read from the server, since the upload chose the media id.
        const QString mxc
            = cast.hs.request("GET", profilePath(cast.alice.userId), {}).body.value("avatar_url").toString();
        QVERIFY(mxc.startsWith("mxc://localhost/"));
        // Everything from the "?" on is cut off, so the check does not depend on the thumbnail
        // size.
        QCOMPARE(getMyProfile(client.get())->avatarUrl.section('?', 0, 0),
            cast.hs.baseUrl().toString() + "/_matrix/client/v1/media/thumbnail/localhost/"
                + mxc.section('/', 3));
        QCOMPARE(cast.hs.control("GET", "/media/" + mxc.section('/', 3)).body.value("filename").toString(),
            "me.png");

        // Server failures reach the caller.
        cast.hs.injectFault("/displayname", FakeHomeserver::Fault::ServerError, 1, 0, "PUT");
        QVERIFY(!await<VoidResult>([&](auto cb) { setDisplayName(client.get(), "X", cb); }).ok());
        // The local copy changes only after the server agreed: the refused "X" must not show.
        QCOMPARE(getMyProfile(client.get())->displayName, "Ali");

        // The next start (a new client) knows nothing of what this one read or set.
        QVERIFY(await<VoidResult>([&](auto cb) { setMyStatusMessage(client.get(), "here", cb); }).ok());
        // A second client for the same account starts from the local part, although the server
        // holds "Ali". What was read or set belongs to one client, not to the process.
        auto next = clientFor(cast.hs, cast.alice);
        QCOMPARE(getMyProfile(next.get())->displayName, "alice");
        QCOMPARE(getMyStatusMessage(next.get()), QString());
        // The first client still has its own status message.
        QCOMPARE(getMyStatusMessage(client.get()), "here");
    }

    void statusMessageRetriesWhileRateLimited()
    {
        Cast cast;
        QVERIFY2(cast.setUp(), qPrintable(cast.hs.errorString()));
        auto client = clientFor(cast.hs, cast.alice);
        const QString statusPath = "/_matrix/client/v3/presence/" + enc(cast.alice.userId) + "/status";
        // Queues `count` refusals with status 429 for PUTs to the status path, each asking the
        // client to wait `waitMs`.
        auto rateLimit = [&](int count, int waitMs) {
            return cast.hs
                       .control("POST", "/faults",
                           { { "path", "presence/.*/status" }, { "kind", "429" }, { "count", count },
                               { "method", "PUT" }, { "retry_after_ms", waitMs } })
                       .status
                == 200;
        };

        // Two refusals of 300 ms make about 600 ms of waiting before the third try succeeds; the
        // check asks for 550 to leave room for timers that fire slightly early.
        QVERIFY(rateLimit(2, 300));
        QElapsedTimer t;
        t.start();
        const VoidResult ok
            = await<VoidResult>([&](auto cb) { setMyStatusMessage(client.get(), "  in a meeting  ", cb); });
        QVERIFY2(ok.ok(), qPrintable(errorOf(ok)));
        QVERIFY2(t.elapsed() >= 550, "each retry waits for the server's retry_after_ms");
        QCOMPARE(
            cast.hs.request("GET", statusPath, cast.alice.accessToken).body.value("status_msg").toString(),
            "in a meeting");
        // Both the server and the client's copy hold the text without its outer spaces.
        QCOMPARE(getMyStatusMessage(client.get()), "in a meeting");

        // The first try and five retries are all refused: the sixth 429 goes to the caller.
        QVERIFY(cast.hs.control("DELETE", "/requests").status == 200);
        // Seven refusals are queued but only six are used. The one left over proves that the
        // client stopped at its own limit and not because the refusals ran out.
        QVERIFY(rateLimit(7, 10));
        const VoidResult refused
            = await<VoidResult>([&](auto cb) { setMyStatusMessage(client.get(), "later", cb); });
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error->httpStatus, 429);
        QVERIFY(refused.error->message().contains("M_LIMIT_EXCEEDED"));
        QCOMPARE(requestsTo(cast.hs, "PUT", "/presence/"), 6);
        QCOMPARE(cast.hs.control("GET", "/faults").body.value("pending").toInt(), 1);
        // The unused refusal has to go, or it would be there for the next part to run into.
        QVERIFY(cast.hs.clearFaults());

        // Other failures are not retried.
        QVERIFY(cast.hs.control("DELETE", "/requests").status == 200);
        cast.hs.injectFault("presence/.*/status", FakeHomeserver::Fault::ServerError, 1, 0, "PUT");
        QCOMPARE(
            await<VoidResult>([&](auto cb) { setMyStatusMessage(client.get(), "x", cb); }).error->httpStatus,
            500);
        // A single PUT shows that a 500 goes straight to the caller.
        QCOMPARE(requestsTo(cast.hs, "PUT", "/presence/"), 1);
    }

    void extendedProfileFollowsTheServersPrefix()
    {
        Cast cast;
        QVERIFY2(cast.setUp(), qPrintable(cast.hs.errorString()));
        auto client = clientFor(cast.hs, cast.alice);
        // Replaces the server's version answer while the client lives on; the same client has to
        // follow each change.
        auto serverSays = [&](QJsonObject versions) {
            return cast.hs.control("POST", "/config", { { "versions", versions } }).status == 200;
        };

        QVERIFY(serverSays({ { "versions", QJsonArray { "v1.12", "v1.16" } } }));
        QVERIFY(await<bool>([&](auto cb) { supportsExtendedProfiles(client.get(), cb); }));
        // The text is sent without its outer spaces, as the value read back further down shows.
        QVERIFY(await<VoidResult>([&](auto cb) { setMyBio(client.get(), "  hello there ", cb); }).ok());
        // The helper decodes logged paths, so the plain user id can be used here.
        QCOMPARE(requestsTo(cast.hs, "PUT", "/_matrix/client/v3/profile/" + cast.alice.userId + "/m.bio"), 1);

        QVERIFY(serverSays({ { "versions", QJsonArray { "v1.12" } },
            { "unstable_features", QJsonObject { { "uk.tcpip.msc4133", true } } } }));
        // With v1.12 and only the unstable flag, the write has to move to the unstable path.
        QVERIFY(await<VoidResult>([&](auto cb) { setMyTimezone(client.get(), "Europe/Berlin", cb); }).ok());
        QCOMPARE(
            requestsTo(cast.hs, "PUT", "/unstable/uk.tcpip.msc4133/profile/" + cast.alice.userId + "/m.tz"),
            1);
        // The bio was written under v3 and the timezone under the unstable prefix, yet a single
        // read returns both.
        ExtendedProfile p = await<ExtendedProfile>([&](auto cb) { getMyExtendedProfile(client.get(), cb); });
        QCOMPARE(p.bio, "hello there");
        QCOMPARE(p.timezone, "Europe/Berlin");

        // An empty text deletes the field.
        QVERIFY(await<VoidResult>([&](auto cb) { setMyBio(client.get(), "   ", cb); }).ok());
        QCOMPARE(requestsTo(cast.hs, "DELETE", "/m.bio"), 1);
        p = await<ExtendedProfile>([&](auto cb) { getMyExtendedProfile(client.get(), cb); });
        // The deleted field is absent rather than an empty text, and the other field is untouched.
        QVERIFY(!p.bio);
        QCOMPARE(p.timezone, "Europe/Berlin");

        // Without the flag v1.12 is too old, so support is gone again; a null client also answers
        // false instead of staying silent.
        QVERIFY(serverSays({ { "versions", QJsonArray { "v1.12" } } }));
        QVERIFY(!await<bool>([&](auto cb) { supportsExtendedProfiles(client.get(), cb); }));
        QVERIFY(!await<bool>([&](auto cb) { supportsExtendedProfiles(nullptr, cb); }));
    }

    void userCards_data()
    {
        QTest::addColumn<QString>("who"); // local part, or a full id of another server
        QTest::addColumn<QString>("room"); // "team", "pair" or none
        QTest::addColumn<QString>("name");
        // The edge shows where the picture came from: in these rows 96 goes with a member of the
        // given room, 256 with somebody known from another room and 192 with a fetched profile.
        QTest::addColumn<QString>("avatar"); // "{mediaId}@{edge}" or ""
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("external");
        QTest::newRow("member of the room") << "bob"
                                            << "team"
                                            << "Bobby"
                                            << "bobpic@96"
                                            << "moderator"
                                            << "";
        // Roles belong to a room, so without one the role stays empty even for a moderator of
        // Team.
        QTest::newRow("known from a room, none given") << "bob"
                                                       << ""
                                                       << "Bobby"
                                                       << "bobpic@256"
                                                       << ""
                                                       << "";
        // Carol has set no name, so her local part is shown. With only two people in the room the
        // role is left empty.
        QTest::newRow("room of two has no roles") << "carol"
                                                  << "pair"
                                                  << "carol"
                                                  << ""
                                                  << ""
                                                  << "";
        // Dave is not in Team, so name and picture come from his profile; the role still follows
        // the room's default level of 0.
        QTest::newRow("remote profile") << "dave"
                                        << "team"
                                        << "Dave D"
                                        << "davepic@192"
                                        << "member"
                                        << "";
        // No such account exists, yet a card is made from the id alone.
        QTest::newRow("nobody") << "ghost"
                                << ""
                                << "ghost"
                                << ""
                                << ""
                                << "";
        // Only an id of another server fills the last column, with the server's name.
        QTest::newRow("other server") << "@zed:other.example.org"
                                      << ""
                                      << "zed"
                                      << ""
                                      << ""
                                      << "other.example.org";
    }

    void userCards()
    {
        QFETCH(QString, who);
        QFETCH(QString, room);
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        QFETCH(QString, role);
        QFETCH(QString, external);
        Cast cast;
        QVERIFY2(cast.setUp(), qPrintable(cast.hs.errorString()));
        // The rooms and their members have to be known first, hence a client that has synced.
        auto client = cast.syncedAlice();
        // A full id is used as it stands; a bare name becomes an id on the fake server.
        const QString userId = who.startsWith('@') ? who : cast.hs.userId(who);
        const QString roomId = room == "team" ? cast.team : room == "pair" ? cast.pair : QString();

        const std::optional<UserCard> card
            = await<std::optional<UserCard>>([&](auto cb) { getUserCard(client.get(), userId, roomId, cb); });
        QVERIFY(card);
        QCOMPARE(card->userId, userId);
        QCOMPARE(card->displayName, name);
        if (avatar.isEmpty()) {
            QCOMPARE(card->avatarUrl, QString());
        } else {
            // "bobpic@96" splits into the media id and the edge, and the edge is expected as both
            // width and height.
            const QString edge = avatar.section('@', 1);
            QVERIFY2(card->avatarUrl.contains("/thumbnail/localhost/" + avatar.section('@', 0, 0)
                         + "?width=" + edge + "&height=" + edge),
                qPrintable(card->avatarUrl));
        }
        QCOMPARE(card->role, role);
        QCOMPARE(card->external, external);
        QVERIFY(!card->isMe);
        QVERIFY(!card->isIgnored);
    }

    void myCardIgnoreListAndExtras()
    {
        Cast cast;
        QVERIFY2(cast.setUp(), qPrintable(cast.hs.errorString()));
        // Written with bob's own token, for the extras lookup near the end.
        cast.hs.request("PUT", "/_matrix/client/v3/profile/" + enc(cast.bob.userId) + "/m.bio",
            cast.bob.accessToken, { { "m.bio", "Builds things" } });
        auto client = cast.syncedAlice();

        // Asks again on each call, so the waiting checks below can poll it until a sync has
        // changed the card. An empty answer must not occur here, as the optional is read
        // unchecked.
        auto card = [&](const QString &userId) {
            return *await<std::optional<UserCard>>(
                [&](auto cb) { getUserCard(client.get(), userId, cast.team, cb); });
        };
        const UserCard me = card(cast.alice.userId);
        QVERIFY(me.isMe);
        QCOMPARE(me.role, "admin");
        // A null client gives no card at all, unlike an unknown user, who still gets one.
        QVERIFY(
            !await<std::optional<UserCard>>([&](auto cb) { getUserCard(nullptr, cast.bob.userId, {}, cb); }));

        // Ignoring keeps the rest of the list and shows on the card once the sync brings it.
        QVERIFY(
            cast.hs
                .request("PUT",
                    "/_matrix/client/v3/user/" + enc(cast.alice.userId) + "/account_data/m.ignored_user_list",
                    cast.alice.accessToken,
                    { { "ignored_users", QJsonObject { { "@spam:localhost", QJsonObject {} } } } })
                .status
            == 200);
        // The entry must have arrived by sync before the list is edited through the client; only
        // then do the next steps show that an edit keeps what was there.
        QTRY_VERIFY_WITH_TIMEOUT(isUserIgnored(client.get(), "@spam:localhost"), 10000);
        QVERIFY(await<VoidResult>([&](auto cb) {
            setUserIgnored(client.get(), cast.bob.userId, true, cb);
        }).ok());
        // The card is polled because the change shows once a sync has brought the list back.
        QTRY_VERIFY_WITH_TIMEOUT(card(cast.bob.userId).isIgnored, 10000);
        QVERIFY(isUserIgnored(client.get(), "@spam:localhost"));
        QVERIFY(await<VoidResult>([&](auto cb) {
            setUserIgnored(client.get(), cast.bob.userId, false, cb);
        }).ok());
        QTRY_VERIFY_WITH_TIMEOUT(!isUserIgnored(client.get(), cast.bob.userId), 10000);
        // Taking bob off the list must leave the other entry alone.
        QVERIFY(isUserIgnored(client.get(), "@spam:localhost"));

        const UserCardExtras bob
            = await<UserCardExtras>([&](auto cb) { getUserCardExtras(client.get(), cast.bob.userId, cb); });
        // Bob shares only Team with alice; Pair has carol in it, not him. Rooms are given by name,
        // not by id.
        QCOMPARE(bob.sharedRooms, QStringList { "Team" });
        QCOMPARE(bob.bio, "Builds things");
        QVERIFY(!bob.timezone);
        QVERIFY2(!bob.verified, "no user verification status to report");
        const UserCardExtras dave
            = await<UserCardExtras>([&](auto cb) { getUserCardExtras(client.get(), cast.dave.userId, cb); });
        // An empty list is a real answer, no rooms in common, and differs from the absent list of
        // a failed lookup below.
        QCOMPARE(dave.sharedRooms, QStringList {});
        QVERIFY(!dave.bio);

        // Failed lookups leave their fields absent.
        cast.hs.injectFault("mutual_rooms", FakeHomeserver::Fault::ServerError, 1, 0);
        cast.hs.control(
            "POST", "/config", { { "versions", QJsonObject { { "versions", QJsonArray { "v1.12" } } } } });
        const UserCardExtras failed
            = await<UserCardExtras>([&](auto cb) { getUserCardExtras(client.get(), cast.bob.userId, cb); });
        QVERIFY(!failed.sharedRooms);
        QVERIFY(!failed.bio);
    }

    void ignoringTwiceBeforeAnySyncKeepsBoth()
    {
        Cast cast;
        QVERIFY2(cast.setUp(), qPrintable(cast.hs.errorString()));
        auto client = clientFor(cast.hs, cast.alice); // never syncs
        // With no sync to bring the list back, the second call has to build on the first one's
        // result; starting from an empty list would drop bob.
        QVERIFY(await<VoidResult>([&](auto cb) {
            setUserIgnored(client.get(), cast.bob.userId, true, cb);
        }).ok());
        QVERIFY(await<VoidResult>([&](auto cb) {
            setUserIgnored(client.get(), cast.carol.userId, true, cb);
        }).ok());
        const QJsonObject stored = cast.hs
                                       .request("GET",
                                           "/_matrix/client/v3/user/" + enc(cast.alice.userId)
                                               + "/account_data/m.ignored_user_list",
                                           cast.alice.accessToken)
                                       .body.value("ignored_users")
                                       .toObject();
        // QJsonObject returns its keys sorted, so bob comes before carol whatever the order of the
        // calls.
        QCOMPARE(stored.keys(), (QStringList { cast.bob.userId, cast.carol.userId }));
        QVERIFY(isUserIgnored(client.get(), cast.carol.userId));

        cast.hs.injectFault("account_data", FakeHomeserver::Fault::ServerError, 1, 0, "PUT");
        QCOMPARE(await<VoidResult>([&](auto cb) {
            setUserIgnored(client.get(), cast.bob.userId, false, cb);
        }).error->httpStatus,
            500);
        // A refused change leaves the local list as it was, so bob is still ignored.
        QVERIFY(isUserIgnored(client.get(), cast.bob.userId));
    }

    void searchListsDirectoryMatchesWithoutMe()
    {
        Cast cast;
        QVERIFY2(cast.setUp(), qPrintable(cast.hs.errorString()));
        // Makes member01 to member12, padded to two digits: more than a page of 10 and fewer than
        // the 20 asked for.
        for (int i = 1; i <= 12; ++i)
            cast.hs.createUser(QString("member%1").arg(i, 2, 10, QChar('0')));
        auto client = clientFor(cast.hs, cast.alice);
        auto search = [&](const QString &term) {
            return await<QList<UserSearchResult>>([&](auto cb) { searchUsers(client.get(), term, cb); });
        };

        // More than the server's default of 10: the limit of 20 was asked for.
        QCOMPARE(search(" member ").size(), 12);
        // Finds bob under the name he set. His picture is asked for at 192, twice an edge of 96.
        const QList<UserSearchResult> bob = search("bob");
        QCOMPARE(bob.size(), 1);
        QCOMPARE(bob.first().displayName, "Bobby");
        QVERIFY(bob.first().avatarUrl.contains("/thumbnail/localhost/bobpic?width=192"));
        // Alice exists on the server but is the one searching, so she is left out of her own
        // results.
        QVERIFY(search("alice").isEmpty());
        // A term of spaces only gives an empty list, not the whole directory.
        QVERIFY(search("   ").isEmpty());

        cast.hs.injectFault("user_directory", FakeHomeserver::Fault::ServerError, 1, 0);
        // The same term found bob a moment ago: a failed search looks to the caller just like one
        // without matches.
        QVERIFY(search("bob").isEmpty());
    }
};

QTEST_MAIN(TestProfilesFakeHs)
#include "tst_profiles_fakehs.moc"
