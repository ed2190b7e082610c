// The session store's rules without a network: server resolution, the session list on the
// device, the crypto prefix and upsert, switching and removal, and the tokens' way through
// the credential store.
#include "app/auth/AuthRequests.h"
#include "app/auth/AuthStore.h"
#include "app/auth/ServerAddress.h"
#include "core/CredentialStore.h"
#include "core/LocalStorage.h"
#include "support/TempStorage.h"
#include "tst_auth_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace quillo;
using namespace quillo::app;

namespace {

using test::okReply;
using test::ScriptedRequests;

const QString kDomain = QStringLiteral("quillo.test");

// The error goes through MatrixError::fromHttp with a JSON body, as a server's answer would, so
// errcode is parsed and not set by hand.
AuthResult errorReply(const QString &errcode, int status)
{
    AuthResult r;
    r.error = matrix::MatrixError::fromHttp(
        status, QJsonDocument(QJsonObject { { QStringLiteral("errcode"), errcode } }).toJson());
    return r;
}

// Runs one sign-in through the store and answers its outcome.
std::optional<matrix::MatrixError> signIn(AuthStore &auth, const QString &server, const QString &user,
    const QString &password = QStringLiteral("pw"), bool registration = false)
{
    // A separate flag is needed because an empty outcome means success and so cannot also mean
    // "not answered yet".
    bool finished = false;
    std::optional<matrix::MatrixError> outcome;
    // The callback writes to finished and outcome by reference. The context is declared after
    // both, so it is destroyed before them.
    QObject context;
    AuthStore::Done done(&context, [&](std::optional<matrix::MatrixError> e) {
        finished = true;
        outcome = std::move(e);
    });
    if (registration)
        auth.registerAccount(server, user, password, done);
    else
        auth.login(server, user, password, done);
    // A missing answer is turned into a local error. Returning the empty outcome would make
    // callers, which test with !signIn(...), take it for a success.
    if (!QTest::qWaitFor([&] { return finished; }, 5000))
        return matrix::MatrixError::local(QStringLiteral("no answer"));
    return outcome;
}

// Reads the list as it was stored, past the AuthStore, so tests can compare the two. A missing or
// unparsable value gives an empty object, not a failure.
QJsonObject storedList(const core::LocalStorage &storage)
{
    return QJsonDocument::fromJson(storage.getItem(QStringLiteral("quillo.sessions")).toUtf8()).object();
}

// Keeps the order of the list, so a comparison with the result checks the accounts' places as well
// as their presence.
QStringList userIds(const AuthStore &auth)
{
    QStringList out;
    for (const Session &s : auth.list().sessions)
        out.append(s.userId);
    return out;
}

// One device: its storage file and credential store, and a store over them that can be
// rebuilt as a restart does.
struct Device {
    // The temporary home comes first because the storage file lies inside it. The credentials and
    // scripted requests belong to the device and not to the store, so they carry over when restart
    // replaces the store.
    test::TempHome home;
    core::LocalStorage storage { home.file(QStringLiteral("local-storage.json")) };
    core::MemoryCredentialStore credentials;
    ScriptedRequests requests;
    std::unique_ptr<AuthStore> auth;

    Device() { restart(); }
    void restart()
    {
        // The old store is destroyed before the storage is reloaded, so it cannot write into the
        // state its successor starts from. What the new one knows then has to come from the
        // storage and the credential store.
        auth.reset();
        storage.reload();
        auth = std::make_unique<AuthStore>(storage, credentials, requests, kDomain);
        auth->restore();
    }
    QByteArray fileBytes() const
    {
        // Reads the file itself and not the storage object, because the token checks are about
        // what lies on disk. A file that cannot be opened gives an empty array.
        QFile f(storage.filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

// These tests use scripted replies in place of a server, yet the credential store still answers
// through the event loop. That is why state in the store is compared directly, while credentials
// and ready() are mostly waited for with QTRY macros.
class TestAuthStore : public QObject {
    Q_OBJECT

private slots:
    void resolvesServer_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("homeserver");
        // Spaces around the name are trimmed and the capitals lowered before the name is put in
        // front of the domain.
        QTest::newRow("shortname in capitals") << " Acme "
                                               << "https://acme.quillo.test";
        QTest::newRow("shortname with dash") << "my-team2"
                                             << "https://my-team2.quillo.test";
        QTest::newRow("localhost is an address") << "LocalHost"
                                                 << "https://LocalHost";
        QTest::newRow("localhost with port") << "localhost:8448"
                                             << "https://localhost:8448";
        // Both slashes go, not just the last one, so later paths can be appended without doubling
        // them.
        QTest::newRow("no scheme, trailing slashes") << "matrix.example.org//"
                                                     << "https://matrix.example.org";
        QTest::newRow("http kept") << "http://127.0.0.1:8008/"
                                   << "http://127.0.0.1:8008";
        QTest::newRow("https in capitals kept") << "HTTPS://example.org"
                                                << "HTTPS://example.org";
        QTest::newRow("letters outside ASCII are no shortname") << "café"
                                                                << "https://café";
    }
    void resolvesServer()
    {
        QFETCH(QString, typed);
        QFETCH(QString, homeserver);
        QCOMPARE(resolveHomeserver(typed, kDomain), homeserver);
    }

    // displayServer undoes the shortname step of resolveHomeserver for hosted addresses and
    // returns others as they are. The rows after the hosted ones are near misses that must not be
    // shortened.
    void showsServer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hosted address") << "https://Acme.quillo.test"
                                        << "acme";
        QTest::newRow("hosted, no scheme, slash") << "acme.QUILLO.test/"
                                                  << "acme";
        QTest::newRow("hosted over http") << "http://acme.quillo.test"
                                          << "acme";
        QTest::newRow("other server") << "https://matrix.example.org"
                                      << "https://matrix.example.org";
        // A hosted name has exactly one label before the domain. Shortening this one to "a.b"
        // would give a text that does not resolve back to the same server.
        QTest::newRow("deeper name") << "https://a.b.quillo.test"
                                     << "https://a.b.quillo.test";
        // The domain has to end the host name. A match anywhere else would show a foreign server
        // under the name of a hosted one.
        QTest::newRow("domain only as prefix") << "https://acme.quillo.test.evil.org"
                                               << "https://acme.quillo.test.evil.org";
        // If the dot of quillo.test were taken as a pattern character it would match the x here,
        // and this address would be shown as "acme".
        QTest::newRow("dot in the domain is literal") << "https://acme.quilloxtest"
                                                      << "https://acme.quilloxtest";
        QTest::newRow("shortname stays") << "acme"
                                         << "acme";
    }
    void showsServer()
    {
        QFETCH(QString, server);
        QFETCH(QString, shown);
        QCOMPARE(displayServer(server, kDomain), shown);
    }

    // The Linux row has a distribution as its product, so the kernel must supply that name. A
    // system outside the three known ones gives "Unknown" and not its own name.
    void namesSystem_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("name");
        QTest::newRow("linux") << "linux"
                               << "debian"
                               << "Linux";
        QTest::newRow("mac") << "darwin"
                             << "macos"
                             << "macOS";
        QTest::newRow("windows") << "winnt"
                                 << "windows"
                                 << "Windows";
        QTest::newRow("other") << "freebsd"
                               << "freebsd"
                               << "Unknown";
    }
    void namesSystem()
    {
        QFETCH(QString, kernel);
        QFETCH(QString, product);
        QFETCH(QString, name);
        QCOMPARE(systemName(kernel, product), name);
    }

    void signInSendsResolvedRequest()
    {
        Device d;
        d.requests.answers = { okReply("@alice:localhost", "DEV1", "at1", "rt1") };
        // signIn answers the error, so the negation means success. The leading space and the
        // capital are there to show that the request carries the resolved address and not the
        // typed text.
        QVERIFY(!signIn(*d.auth, " Acme", "alice", "s3cret"));
        QCOMPARE(d.requests.calls.size(), 1);
        const auto &call = d.requests.calls.first();
        QCOMPARE(call.homeserver, "https://acme.quillo.test");
        QCOMPARE(call.username, "alice");
        QCOMPARE(call.password, "s3cret");
        // The request must carry the device name of this machine. The prefix is checked
        // separately, since comparing with the same function alone would not notice a change in
        // its wording.
        QCOMPARE(call.deviceName, deviceDisplayName());
        QVERIFY(call.deviceName.startsWith("Quillo Chat "));

        // The rest of the session comes from the reply, but the homeserver comes from the resolved
        // input.
        const auto s = d.auth->activeSession();
        QVERIFY(s);
        QCOMPARE(s->homeserver, "https://acme.quillo.test");
        QCOMPARE(s->deviceId, "DEV1");
        QCOMPARE(s->accessToken, "at1");
        QCOMPARE(s->refreshToken, "rt1");
        QVERIFY(d.auth->isAuthenticated());
        // The setup password is handed out once.
        QCOMPARE(d.auth->consumeSetupPassword(), "s3cret");
        QCOMPARE(d.auth->consumeSetupPassword(), QString());
    }

    // First account: default crypto store; later accounts: their own prefix; signing in again
    // keeps the account's place and replaces its device and tokens.
    void cryptoPrefixAndUpsert()
    {
        Device d;
        // Replies are used up in order, one per sign-in. The user id is taken from the reply, so
        // typing "a" gives the account @a:hs. The fourth reply is for the first account again,
        // with a new device and no refresh token.
        d.requests.answers = { okReply("@a:hs", "D1", "a1", "ra1"), okReply("@b:hs", "D2", "b1"),
            okReply("@c:hs", "D3", "c1"), okReply("@a:hs", "D9", "a2") };
        for (const char *user : { "a", "b", "c", "a" })
            QVERIFY(!signIn(*d.auth, "localhost", user));
        // Three entries after four sign-ins: the second one for @a:hs replaced the entry in first
        // place and did not append another. It still made that account active.
        QCOMPARE(userIds(*d.auth), QStringList({ "@a:hs", "@b:hs", "@c:hs" }));
        QCOMPARE(d.auth->activeUserId(), "@a:hs");
        const auto a = d.auth->sessionFor("@a:hs");
        QCOMPARE(a->deviceId, "D9");
        QCOMPARE(a->accessToken, "a2");
        // The old device's refresh token does not survive a sign-in that brings none.
        QCOMPARE(a->refreshToken, std::nullopt);
        // The prefix is made of the user id and device id. On its first sign-in this account had
        // the default crypto store; the new device D9 must not open the store of D1, so it now
        // gets a prefix of its own.
        QCOMPARE(a->cryptoPrefix, "quillo-crypto:@a:hs:D9");
        QCOMPARE(d.auth->sessionFor("@b:hs")->cryptoPrefix, "quillo-crypto:@b:hs:D2");

        // The stored list is in the same order and carries no token.
        const QJsonObject stored = storedList(d.storage);
        QCOMPARE(stored.value("activeUserId").toString(), "@a:hs");
        QCOMPARE(stored.value("sessions").toArray().first().toObject().value("deviceId").toString(), "D9");
        QVERIFY(stored.value("sessions").toArray().first().toObject().contains("cryptoPrefix"));
        // The search covers the whole file, so the token would be found under whatever key it was
        // written. The check for the key name below catches a token field with another value.
        QVERIFY(!d.fileBytes().contains("a2"));
        QVERIFY(!d.fileBytes().contains("accessToken"));

        // After the restart the list is there at once, since it comes from the device file. The
        // tokens follow later from the credential store, which is why ready() is waited for before
        // they are compared.
        d.restart();
        QCOMPARE(userIds(*d.auth), QStringList({ "@a:hs", "@b:hs", "@c:hs" }));
        QTRY_VERIFY(d.auth->ready());
        QCOMPARE(d.auth->sessionFor("@a:hs")->accessToken, "a2");
        QCOMPARE(d.auth->sessionFor("@c:hs")->accessToken, "c1");
        QCOMPARE(d.auth->sessionFor("@a:hs")->cryptoPrefix, "quillo-crypto:@a:hs:D9");
    }

    void firstAccountHasNoPrefix()
    {
        Device d;
        d.requests.answers = { okReply("@a:hs", "D1", "a1") };
        QVERIFY(!signIn(*d.auth, "localhost", "a"));
        // No prefix stands for the default crypto store. The stored record must leave the key out
        // altogether, so that the account reads back as having none.
        QCOMPARE(d.auth->activeSession()->cryptoPrefix, std::nullopt);
        QVERIFY(
            !storedList(d.storage).value("sessions").toArray().first().toObject().contains("cryptoPrefix"));
    }

    void failureLeavesListUnchanged()
    {
        Device d;
        // The second reply is the failure under test. It stays queued while the first account is
        // signed in, signed out and signed in again.
        d.requests.answers = { okReply("@a:hs", "D1", "a1"), errorReply("M_FORBIDDEN", 403) };
        QVERIFY(!signIn(*d.auth, "localhost", "a", "first"));
        // This snapshot is compared after the failure. It stays valid because the second sign-in
        // as @a:hs uses the same device id and again starts from an empty list, so it stores the
        // same text.
        const QString before = d.storage.getItem("quillo.sessions");
        // Ending the only session as expired sets the notice, which lets the next sign-in show
        // that a success clears it.
        d.auth->logout(true);
        // Put in front of the queued error, so that this sign-in gets the good reply and the one
        // after it the 403.
        d.requests.answers.prepend(okReply("@a:hs", "D1", "a1"));
        QVERIFY(!signIn(*d.auth, "localhost", "a", "first"));
        QVERIFY(!d.auth->expiredNotice());
        // Taking the first password empties the slot. The empty result at the end then proves that
        // the failed attempt did not leave "second" behind.
        QCOMPARE(d.auth->consumeSetupPassword(), "first");

        // The spy is created after the setup, so it counts changes made by the failing sign-in
        // alone.
        QSignalSpy changed(d.auth.get(), &AuthStore::sessionsChanged);
        const auto error = signIn(*d.auth, "localhost", "b", "second");
        QVERIFY(error);
        QCOMPARE(error->errcode, "M_FORBIDDEN");
        QCOMPARE(changed.size(), 0);
        QCOMPARE(userIds(*d.auth), QStringList({ "@a:hs" }));
        QCOMPARE(d.storage.getItem("quillo.sessions"), before);
        QCOMPARE(d.auth->consumeSetupPassword(), QString());
    }

    void registrationKeepsIssuedTokens()
    {
        Device d;
        d.requests.answers = { okReply("@new:hs", "D1", "at", "rt") };
        // The last argument makes the helper call registerAccount. The recorded kind proves which
        // request was sent; from there on the session must be kept just as after a sign-in.
        QVERIFY(!signIn(*d.auth, "localhost", "new", "pw", true));
        QCOMPARE(d.requests.calls.first().kind, "register");
        QCOMPARE(d.auth->activeSession()->refreshToken, "rt");
        QCOMPARE(d.auth->consumeSetupPassword(), "pw");
    }

    void switchAndRemove()
    {
        Device d;
        d.requests.answers
            = { okReply("@a:hs", "D1", "a"), okReply("@b:hs", "D2", "b"), okReply("@c:hs", "D3", "c") };
        for (const char *user : { "a", "b", "c" })
            QVERIFY(!signIn(*d.auth, "localhost", user));
        // The credential writes finish later than the sign-ins. Waiting for all three entries
        // keeps a late write from bringing back an entry that the removals below have deleted.
        QTRY_COMPARE(d.credentials.keys().size(), 3);

        QSignalSpy active(d.auth.get(), &AuthStore::sessionChanged);
        // An unknown id is ignored: the active account, which is the last one signed in, stays,
        // and no signal is sent.
        d.auth->switchAccount("@nobody:hs");
        QCOMPARE(d.auth->activeUserId(), "@c:hs");
        QCOMPARE(active.size(), 0);
        d.auth->switchAccount("@b:hs");
        QCOMPARE(d.auth->activeUserId(), "@b:hs");
        QCOMPARE(storedList(d.storage).value("activeUserId").toString(), "@b:hs");
        QCOMPARE(active.size(), 1);

        // Removing the active one of three makes the first remaining one active.
        d.auth->removeAccount("@b:hs");
        QCOMPARE(d.auth->activeUserId(), "@a:hs");
        QCOMPARE(userIds(*d.auth), QStringList({ "@a:hs", "@c:hs" }));
        QTRY_VERIFY(!d.credentials.contains("@b:hs"));

        // Ended by the server while another account remains: that one carries on.
        d.auth->logout(true);
        // The notice is set even though someone is still signed in. logout removed @a:hs, the
        // active account, and @c:hs took over as the one remaining.
        QVERIFY(d.auth->expiredNotice());
        QVERIFY(d.auth->isAuthenticated());
        QCOMPARE(d.auth->activeUserId(), "@c:hs");
        // This account is active already, so nothing is switched; choosing it still clears the
        // notice.
        d.auth->switchAccount("@c:hs");
        QVERIFY(!d.auth->expiredNotice());

        // The signal is watched just for the last removal. Earlier ones left an account signed in,
        // whereas this one changes the state from signed in to signed out, and that must be
        // announced exactly once.
        QSignalSpy signedIn(d.auth.get(), &SignInState::signedInChanged);
        d.auth->logout(true);
        QVERIFY(!d.auth->isAuthenticated());
        QVERIFY(d.auth->expiredNotice());
        QCOMPARE(signedIn.size(), 1);
        // The variant is null with nobody signed in, and the credential store ends up empty too,
        // so no tokens outlive their accounts.
        QVERIFY(d.auth->sessionVariant().isNull());
        QTRY_COMPARE(d.credentials.keys(), QStringList());
        // With nobody signed in, logout only sets the notice.
        d.auth->logout(false);
        QVERIFY(!d.auth->expiredNotice());
        QCOMPARE(storedList(d.storage).value("sessions").toArray().size(), 0);
    }

    // An older version kept one record, tokens included, under "quillo.session".
    void migratesOlderRecord()
    {
        Device d;
        const QJsonObject legacy { { "homeserver", "https://hs.example" }, { "userId", "@old:hs.example" },
            { "deviceId", "OLDDEV" }, { "accessToken", "old-at" }, { "refreshToken", "old-rt" } };
        // The device has already started once with nothing stored. Writing the record now and
        // restarting lets restore() find it as it would after an update.
        d.storage.setItem("quillo.session", QString::fromUtf8(QJsonDocument(legacy).toJson()));
        d.restart();
        QVERIFY(d.auth->isAuthenticated());
        // Checked without waiting: the old record brings its tokens along, so nothing has to be
        // read from the credential store first.
        QVERIFY(d.auth->ready());
        QCOMPARE(d.auth->activeSession()->accessToken, "old-at");
        // The old key has to go, because it holds the tokens in plain text. The account moves to
        // the new list and its tokens to the credential store.
        QVERIFY(!d.storage.contains("quillo.session"));
        QCOMPARE(storedList(d.storage).value("activeUserId").toString(), "@old:hs.example");
        QVERIFY(!d.fileBytes().contains("old-at"));
        // The restart below depends on this write. Without the wait the new store could look for
        // the tokens before they were saved.
        QTRY_VERIFY(d.credentials.contains("@old:hs.example"));

        // The second restart has no old record to fall back on, so the tokens compared here must
        // have come from the credential store.
        d.restart();
        QTRY_VERIFY(d.auth->ready());
        QCOMPARE(d.auth->activeSession()->accessToken, "old-at");
        QCOMPARE(d.auth->activeSession()->refreshToken, "old-rt");
        QCOMPARE(d.auth->activeSession()->deviceId, "OLDDEV");
    }

    // Each row stores raw text under the new and the old key and gives the accounts expected after
    // a restart. A null legacy text means that no old record is stored at all.
    void readsStoredJsonTolerantly_data()
    {
        QTest::addColumn<QString>("sessions");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QString>("active");
        const QString legacy = R"({"homeserver":"https://h","userId":"@l:h","accessToken":"t"})";
        // The old value "[]" is valid JSON but not an object, so it yields no account either. Two
        // unreadable values leave a signed-out store and not an error.
        QTest::newRow("both unreadable") << "{not json"
                                         << "[]" << QStringList() << "";
        // An unreadable list counts as missing, so the older record is still migrated.
        QTest::newRow("unreadable list, older record")
            << "nope" << legacy << QStringList { "@l:h" } << "@l:h";
        QTest::newRow("list wins over older record")
            << R"({"activeUserId":"@a:h","sessions":[{"homeserver":"https://h","userId":"@a:h"}]})" << legacy
            << QStringList { "@a:h" } << "@a:h";
        // Two records are dropped: the number 1 is not an object, and @x:h has no homeserver. @a:h
        // appears twice with different servers but must be listed once, which leaves @a:h and @b:h
        // in that order.
        QTest::newRow("bad records skipped, duplicates once")
            << R"({"activeUserId":"@b:h","sessions":[1,{"userId":"@x:h"},{"homeserver":"https://h","userId":"@a:h"},)"
               R"({"homeserver":"https://h","userId":"@b:h"},{"homeserver":"https://other","userId":"@a:h"}]})"
            << QString() << QStringList { "@a:h", "@b:h" } << "@b:h";
        // The stored active id has no session, so the first account in the list takes its place
        // and the user is not left signed out with a usable list.
        QTest::newRow("unknown active id falls to the first")
            << R"({"activeUserId":"@gone:h","sessions":[{"homeserver":"https://h","userId":"@a:h"}]})"
            << QString() << QStringList { "@a:h" } << "@a:h";
    }
    void readsStoredJsonTolerantly()
    {
        QFETCH(QString, sessions);
        QFETCH(QString, legacy);
        QFETCH(QStringList, users);
        QFETCH(QString, active);
        Device d;
        d.storage.setItem("quillo.sessions", sessions);
        if (!legacy.isNull())
            d.storage.setItem("quillo.session", legacy);
        d.restart();
        QCOMPARE(userIds(*d.auth), users);
        QCOMPARE(d.auth->activeUserId(), active);
        // The credential store holds nothing for the listed accounts. ready() must still become
        // true, or whoever waits for it would be stuck on a missing entry.
        QTRY_VERIFY(d.auth->ready());
    }

    // Without a credential store the sessions work for this run, the list is kept, and no
    // token reaches the device file.
    void unreachableCredentialStore()
    {
        Device d;
        d.credentials.setAvailable(false);
        d.requests.answers = { okReply("@a:hs", "D1", "secret-at", "secret-rt") };
        // The expectation has to be set before the sign-in that triggers the warning. It absorbs
        // one message and fails the test if none arrives, so it checks the warning as well as
        // silencing it.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("credential store write failed.*this run only"));
        QVERIFY(!signIn(*d.auth, "localhost", "a"));
        QCOMPARE(d.auth->activeSession()->accessToken, "secret-at");
        // Without a user id the tokens go to the active account. This causes a second failing
        // write.
        d.auth->updateTokens("secret-at-2", "secret-rt-2");
        QTest::qWait(20); // the failed writes answer; the warning above is not repeated
        QCOMPARE(d.auth->activeSession()->accessToken, "secret-at-2");
        // The four tokens share the word "secret", so one search covers both the first pair and
        // the updated one.
        QVERIFY(!d.fileBytes().contains("secret"));

        // The account is still listed because the list is in the device file. Reading its tokens
        // fails, yet ready() turns true and the access token is simply empty.
        d.restart();
        QVERIFY(d.auth->isAuthenticated());
        QTRY_VERIFY(d.auth->ready());
        QCOMPARE(d.auth->activeSession()->accessToken, QString());
    }

    // A token set while the stored one is still being read wins over the late read; one that
    // comes without a refresh token waits for the stored refresh token instead of losing it.
    void newerTokensWinOverLateRead()
    {
        Device d;
        d.requests.answers = { okReply("@a:hs", "D1", "stored-a", "stored-ra"),
            okReply("@b:hs", "D2", "stored-b", "stored-rb") };
        QVERIFY(!signIn(*d.auth, "localhost", "a"));
        QVERIFY(!signIn(*d.auth, "localhost", "b"));
        // Both entries must be stored before the restart, since the test needs older tokens for
        // the late read to bring back.
        QTRY_COMPARE(d.credentials.keys().size(), 2);
        d.restart();
        // The reads started by restore() have not been answered yet. No event loop runs between
        // here and the two updates, so both fall into that window.
        QVERIFY(!d.auth->ready());
        d.auth->updateTokens("fresh-a", "", "@a:hs");
        d.auth->updateTokens("fresh-b", "fresh-rb", "@b:hs");
        // This update brought a complete pair and takes effect at once. The other account's is
        // compared further down, after its stored refresh token has been read.
        QCOMPARE(d.auth->sessionFor("@b:hs")->accessToken, "fresh-b");
        QTRY_VERIFY(d.auth->ready());
        // Gives remaining answers a turn of the event loop, so an older token that overwrote a
        // newer one late would show up below.
        QTest::qWait(20);
        QCOMPARE(d.auth->sessionFor("@a:hs")->accessToken, "fresh-a");
        QCOMPARE(d.auth->sessionFor("@a:hs")->refreshToken, "stored-ra");
        QCOMPARE(d.auth->sessionFor("@b:hs")->accessToken, "fresh-b");
        QCOMPARE(d.auth->sessionFor("@b:hs")->refreshToken, "fresh-rb");
        // The merged pair must reach the credential store as well: the new access token beside the
        // old refresh token. Otherwise the next restart would bring back "stored-a".
        const QJsonObject storedA = QJsonDocument::fromJson(d.credentials.entry("@a:hs")).object();
        QCOMPARE(storedA.value("accessToken").toString(), "fresh-a");
        QCOMPARE(storedA.value("refreshToken").toString(), "stored-ra");
    }
};

// The store's timers and queued answers need an event loop but no display, so the guiless main is
// enough. The moc include belongs after the class because the class is declared in this source
// file.
QTEST_GUILESS_MAIN(TestAuthStore)
#include "tst_auth_store.moc"
