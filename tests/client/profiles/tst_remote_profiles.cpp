// Remote profiles: read once per run, failures remembered, addresses through the thumbnail endpoint.
#include "Scene.h"
#include "client/profiles/RemoteProfiles.h"

#include <QJsonArray>
#include <QTest>

using namespace quillo::client;
using namespace quillo::test;

namespace {

// Counts the logged requests that read this user's whole profile. The logged path is
// percent-decoded first, so an encoded id still matches the plain one. A PUT to ".../displayname"
// or ".../avatar_url" ends differently and is not counted.
int profileRequests(FakeHomeserver &hs, const QString &userId)
{
    const FakeReply log = hs.control("GET", "/requests");
    int n = 0;
    for (const QJsonValue &v : log.body.value("requests").toArray())
        if (QUrl::fromPercentEncoding(v.toObject().value("path").toString().toUtf8())
                .endsWith("/profile/" + userId))
            ++n;
    return n;
}

// Makes the callback lookup blocking. The outer optional in `a.value` says whether an answer came,
// the inner one whether it holds a profile, so "not found" and "no answer yet" stay apart.
std::optional<RemoteProfile> lookUp(quillo::matrix::Client *client, const QString &userId)
{
    Answer<std::optional<RemoteProfile>> a;
    getRemoteProfile(client, userId, a.callback());
    // The wait keeps the event loop running for up to 10 seconds. QVERIFY needs a function
    // returning void, so a timeout ends the whole program here, before the empty optional is read
    // below.
    if (!QTest::qWaitFor([&] { return a.value.has_value(); }, 10000))
        qFatal("getRemoteProfile never answered");
    return *a.value;
}

} // namespace

class TestRemoteProfiles : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function. The cache is one shared instance, so entries of an earlier
    // test would otherwise answer for the same user ids here.
    void init() { RemoteProfileCache::instance().clear(); }

    void readsOnceAndRemembersFailures()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount alice = hs.createUser("alice"), bob = hs.createUser("bob");
        QCOMPARE(hs.request("PUT", "/_matrix/client/v3/profile/" + enc(bob.userId) + "/displayname",
                       bob.accessToken, { { "displayname", "Bobby" } })
                     .status,
            200);
        QCOMPARE(hs.request("PUT", "/_matrix/client/v3/profile/" + enc(bob.userId) + "/avatar_url",
                       bob.accessToken, { { "avatar_url", "mxc://localhost/bobpic" } })
                     .status,
            200);
        auto client = clientFor(hs, alice);

        const auto bobProfile = lookUp(client.get(), bob.userId);
        QVERIFY(bobProfile);
        QCOMPARE(bobProfile->displayName, "Bobby");
        QVERIFY2(bobProfile->avatarUrl.contains("/_matrix/client/v1/media/thumbnail/localhost/bobpic?"),
            qPrintable(bobProfile->avatarUrl));
        QVERIFY(bobProfile->avatarUrl.contains("width=192&height=192"));

        // This id is only formed, never registered, so the server has no profile for it. The count
        // of 1 shows that the failure came from a real request.
        const QString ghost = hs.userId("ghost");
        QVERIFY(!lookUp(client.get(), ghost));
        QCOMPARE(profileRequests(hs, ghost), 1);

        // Both answered from the cache now, even after the profile changed on the server.
        QCOMPARE(hs.request("PUT", "/_matrix/client/v3/profile/" + enc(bob.userId) + "/displayname",
                       bob.accessToken, { { "displayname", "Robert" } })
                     .status,
            200);
        // Compares with the profile read before the rename, so "Bobby" has to come back although
        // the server now says "Robert".
        QCOMPARE(lookUp(client.get(), bob.userId), bobProfile);
        QVERIFY(!lookUp(client.get(), ghost));
        QCOMPARE(profileRequests(hs, bob.userId), 1);
        QCOMPARE(profileRequests(hs, ghost), 1);

        // A new client (another account) keeps the cache of the run.
        auto again = clientFor(hs, bob);
        QCOMPARE(lookUp(again.get(), bob.userId), bobProfile);
    }

    void noClientIsNull()
    {
        QVERIFY(!lookUp(nullptr, "@bob:localhost"));
        // An answer given without a client must leave no entry behind.
        QVERIFY(!RemoteProfileCache::instance().find("@bob:localhost"));
    }

    void userWithoutProfileFieldsHasEmptyFields()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        const FakeAccount alice = hs.createUser("alice"), carol = hs.createUser("carol");
        auto client = clientFor(hs, alice);
        // The fake server names new users by their local part unless told otherwise.
        QCOMPARE(hs.request("DELETE", "/_matrix/client/v3/profile/" + enc(carol.userId) + "/displayname",
                       carol.accessToken)
                     .status,
            200);
        const auto p = lookUp(client.get(), carol.userId);
        // A known user without fields gives a profile with empty strings, unlike the ghost above,
        // who gives no profile at all.
        QVERIFY(p);
        QCOMPARE(p->displayName, QString());
        QCOMPARE(p->avatarUrl, QString());
    }
};

QTEST_MAIN(TestRemoteProfiles)
#include "tst_remote_profiles.moc"
