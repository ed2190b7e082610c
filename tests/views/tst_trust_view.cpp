// Other users' identities in the window, against the fake homeserver: a member's changed
// identity shows a notice in the conversation that can be dismissed, and another user (the
// command-line driver) is verified from their profile card in the direct conversation, after
// which both sides hold the other verified and the card says so.
#include "../tools/CliHarness.h"
#include "HomeHarness.h"
#include "ShownSas.h"
#include "client/ChatClient.h"
#include "matrix/Client.h"
#include "matrix/crypto/Account.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/crypto/engine/Verifications.h"

#include <QJsonArray>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

// Runs two scenarios, each with its own server and a real window signed in as alice, while bob is
// played from outside: by plain HTTP requests in the first, by a command-line driver process in
// the second. Each prepares the accounts on the server before the window signs in, then acts on
// the server or through clicks and polls the window until the result shows. The helpers give bob a
// bare master key, which is enough to be noticed when it changes; verifying him needs a full
// identity, so the second scenario has the driver create one. Checks that something is absent come
// after a wait for a state that makes the absence meaningful.
Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_ConversationPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_SecurityPlugin)

using namespace quillo;
using test::kSlowMs;

namespace {

// Makes an id fit for one path segment: "@bob:host" becomes "%40bob%3Ahost". The encoded text is
// plain ASCII, so the Latin-1 conversion loses nothing.
QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// A cross-signing master key of a user that has no device to go with it.
QJsonObject masterKey(const QString &userId)
{
    // A new account is made on each call and only its public key is kept, so two calls for the
    // same user give two different identities. The changed identity scenario depends on that.
    const QString key = matrix::crypto::Account::create().identityKeys().ed25519;
    // The public key appears twice, as the Matrix format for cross-signing keys has it: in the
    // key's id after "ed25519:" and as the value.
    return { { "user_id", userId }, { "usage", QJsonArray { "master" } },
        { "keys", QJsonObject { { "ed25519:" + key, key } } } };
}

// Publishes a fresh master key for the account, replacing the one a previous call put there. Any
// status but 200 gives false, so callers wrap it in QVERIFY.
bool uploadMasterKey(test::FakeHomeserver &hs, const test::FakeAccount &who)
{
    // The password goes along with the first request, instead of waiting for the server to ask for
    // it. It fits accounts that have the default password.
    const QJsonObject auth { { "type", "m.login.password" },
        { "identifier", QJsonObject { { "type", "m.id.user" }, { "user", who.userId } } },
        { "password", test::FakeHomeserver::defaultPassword() } };
    return hs.request("POST", "/_matrix/client/v3/keys/device_signing/upload", who.accessToken,
                 { { "master_key", masterKey(who.userId) }, { "auth", auth } })
               .status
        == 200;
}


} // namespace

class TestTrustView : public QObject {
    Q_OBJECT
private slots:
    void changedIdentityNoticeIsDismissed();
    void verifyTheOtherUserFromTheirCard();

private:
    // Holds the driver's token, data and key files for the second scenario, and is deleted with
    // the test object.
    QTemporaryDir m_dir;
};

void TestTrustView::changedIdentityNoticeIsDismissed()
{
    // Declared before the window's harness, so that it is destroyed after it and the window never
    // outlives its server.
    test::FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    const test::FakeAccount alice = hs.createUser("alice");
    const test::FakeAccount bob = hs.createUser("bob");
    // The notice's title and button are later compared with "Bob", so the name has to be set
    // before the window reads the member.
    QCOMPARE(hs.request("PUT", "/_matrix/client/v3/profile/" + enc(bob.userId) + "/displayname",
                   bob.accessToken, { { "displayname", "Bob" } })
                 .status,
        200);
    QVERIFY(uploadMasterKey(hs, bob)); // the identity Alice first sees: accepted as it is
    const QString shared = hs.createRoom(alice,
        { { "preset", "private_chat" }, { "name", "plans" },
            { "initial_state",
                QJsonArray { QJsonObject { { "type", "m.room.encryption" }, { "state_key", "" },
                    { "content", QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" } } } } } } });
    // Bob is not a member here, which is what lets the test show that the notice follows the open
    // room.
    const QString other = hs.createRoom(alice, { { "preset", "private_chat" }, { "name", "alone" } });
    // The private_chat preset makes a room invite-only, so the invite has to come before the join.
    hs.request("POST", "/_matrix/client/v3/rooms/" + enc(shared) + "/invite", alice.accessToken,
        { { "user_id", bob.userId } });
    QVERIFY(hs.join(bob, shared));

    test::HomeHarness a;
    QVERIFY(a.active);
    QVERIFY(a.signIn(hs, "alice"));
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("roomRow_" + shared), kSlowMs);
    a.click("roomRow_" + shared);
    QTRY_COMPARE_WITH_TIMEOUT(a.text("roomHeaderName"), QString("plans"), kSlowMs);
    // Bob's first identity is known here before it changes.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The lambda runs again on each poll, and an engine that does not exist yet counts as
            // not ready. Without this wait the second key could be the first one the window sees,
            // and a first identity raises no notice.
            auto *engine = a.chat().chatClient().cryptoEngine();
            return engine && !engine->devices()->masterKey(bob.userId).isEmpty();
        }(),
        kSlowMs);
    QVERIFY(!a.shown("identityNotice"));

    // Same call as before, but with a newly made key, so to the window bob's identity changes.
    QVERIFY(uploadMasterKey(hs, bob));
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("identityNotice"), kSlowMs);
    QCOMPARE(a.text("identityNoticeTitle"), QString("Bob’s security identity changed."));
    QCOMPARE(a.text("identityNoticeVerify"), QString("Verify Bob"));
    QVERIFY(a.savePicture("identity-notice"));

    // Only the open room's members are noticed.
    a.click("roomRow_" + other);
    // The header is awaited first; otherwise the notice's absence could be checked while the
    // previous room is still open.
    QTRY_COMPARE_WITH_TIMEOUT(a.text("roomHeaderName"), QString("alone"), kSlowMs);
    QVERIFY(!a.shown("identityNotice"));
    a.click("roomRow_" + shared);
    // Leaving the room did not dismiss the notice: it is back when the room is opened again.
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("identityNotice"), kSlowMs);

    a.click("identityNoticeDismiss");
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("identityNotice"), kSlowMs);
    // The list behind the notice is empty too, so dismissing does more than hide the item.
    QVERIFY(a.chat().identityNotices().isEmpty());
}

void TestTrustView::verifyTheOtherUserFromTheirCard()
{
    test::FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    const test::FakeAccount alice = hs.createUser("alice");
    const test::FakeAccount bob = hs.createUser("bob");
    // The driver's own files; the token written next makes it act as bob's existing session.
    test::Cli b { m_dir.filePath("b.tok"), m_dir.filePath("b"), m_dir.filePath("b.key") };
    QVERIFY(test::writeToken(b.tokenFile, hs.baseUrl(), bob));
    // Bob has a cross-signing identity, so that verifying him verifies it.
    int code = -1;
    // The command reads one line from standard input as the password, hence the newline. The code
    // starts at -1 so that it cannot pass for success unless the run sets it.
    b.run({ "backup-setup" }, &code, nullptr, test::FakeHomeserver::defaultPassword().toUtf8() + '\n');
    QCOMPARE(code, 0);

    test::HomeHarness a;
    QVERIFY(a.active);
    QVERIFY(a.signIn(hs, "alice"));
    QTRY_VERIFY_WITH_TIMEOUT(a.chat().security().toMap().value("cryptoReady").toBool(), kSlowMs);
    const QString windowDevice = a.chat().chatClient().getMyDeviceId().value_or(QString());
    QVERIFY(!windowDevice.isEmpty());
    // The window's keys are on the server before Bob writes to it.
    QTRY_VERIFY_WITH_TIMEOUT(hs.request("POST", "/_matrix/client/v3/keys/query", bob.accessToken,
                                   { { "device_keys", QJsonObject { { alice.userId, QJsonArray() } } } })
                                 .body.value("device_keys")
                                 .toObject()
                                 .value(alice.userId)
                                 .toObject()
                                 .contains(windowDevice),
        kSlowMs);
    // Room ids start with '!', so empty or other output fails the next check. Alice's join is made
    // on the server, and the window learns of the room through its sync.
    const QString dm = b.run({ "dm", alice.userId }).trimmed();
    QVERIFY(dm.startsWith('!'));
    QVERIFY(hs.join(alice, dm));
    QVERIFY(!b.run({ "send", dm, "shall we verify?" }).trimmed().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("roomRow_" + dm), kSlowMs);
    a.click("roomRow_" + dm);
    QString rowId;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The message's id is found by its text, and the row must also be on screen, because
            // its geometry is used for the click below.
            for (const client::MessageItem &m : a.chat().messageItems())
                if (m.body == "shall we verify?")
                    rowId = m.id;
            return !rowId.isEmpty() && a.shown("messageRow_" + rowId);
        }(),
        kSlowMs);

    // The sender's name opens the card, which tells that Bob is not verified yet.
    QQuickItem *name = test::findItem(a.find("messageRow_" + rowId), "senderName");
    // The search is limited to this message's row. The click goes to the middle of the name,
    // mapped from the item's coordinates to the window's: a 40 by 16 name is hit at (20, 8) from
    // its own corner.
    QVERIFY(name);
    QTest::mouseClick(&a.window, Qt::LeftButton, {},
        name->mapToScene(QPointF(name->width() / 2, name->height() / 2)).toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("profileCard"), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("identityBox"), kSlowMs);
    QCOMPARE(a.text("identityBoxTitle"), QString("Identity not verified"));
    QVERIFY(a.shown("profileCardTrust"));
    QCOMPARE(a.text("profileCardTrust"), QString("⚠ Unverified"));
    QCOMPARE(a.text("profileCardUserId"), bob.userId);
    QVERIFY(a.savePicture("profile-card-unverified"));

    test::CliProcess follow;
    // Started with both answers given in advance, so no one has to type at the driver. READY is
    // awaited before the click, so that it is listening when the request goes out.
    QVERIFY(follow.start(b, "follow", { "--accept-verification", "--confirm-sas" }));
    QVERIFY2(follow.waitFor("READY\n"), qPrintable(follow.seen));
    a.click("identityBoxVerify");
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("verificationModal"), kSlowMs);
    // Bob gets no display name in this scenario, so the name shown is read from the verification
    // and reused in the expected texts.
    const QString other = a.chat().verification().toMap().value("otherUserName").toString();
    QVERIFY2(!other.isEmpty() && !other.startsWith('@'), qPrintable(other)); // a name, not the id
    QVERIFY(a.chat().verification().toMap().value("crossUser").toBool());
    // The driver accepts at once, so the emoji may be up already; the waiting title is checked
    // only if that phase has not come yet.
    if (a.chat().verification().toMap().value("phase") != "sas") {
        QCOMPARE(a.text("verificationTitle"), "Verifying " + other + "…");
        QVERIFY(a.savePicture("user-verification-waiting"));
    }
    // The request went into their direct conversation, and is not listed as a message there.
    const auto *verifications = a.chat().chatClient().cryptoEngine()->verifications();
    QCOMPARE(verifications->all().last()->roomId(), dm);
    // Only once the request is in the timeline does its absence from the message list prove that
    // it is filtered out, and not merely late.
    QTRY_VERIFY_WITH_TIMEOUT(a.chat().chatClient().client()->room(dm)->timeline().find(
                                 verifications->all().last()->transactionId()),
        kSlowMs);
    for (const client::MessageItem &m : a.chat().messageItems())
        QVERIFY2(!m.body.contains("verify your key"), qPrintable(m.body));

    QVERIFY2(follow.waitFor("SAS\t"), qPrintable(follow.seen));
    QCOMPARE(follow.line("REQUEST\t"), "REQUEST\t" + alice.userId + '\t' + windowDevice);
    // The driver's whole line is compared, prefix included, so the emoji have to agree in order as
    // well.
    QTRY_COMPARE_WITH_TIMEOUT(test::shownSas(a), follow.line("SAS\t"), kSlowMs);
    QCOMPARE(a.text("verificationText"),
        "Compare these with " + other
            + " over a trusted channel (in person, a call). If they differ, do not approve.");
    QVERIFY(a.savePicture("user-verification-compare"));
    a.click("verificationMatch");
    QTRY_COMPARE_WITH_TIMEOUT(a.text("verificationTitle"), other + " verified", kSlowMs);
    QCOMPARE(a.text("verificationText"),
        "You've confirmed " + other + "'s identity. Their messages are now marked trusted.");
    QVERIFY2(follow.waitFor("VERIFIED\t" + alice.userId + '\t' + windowDevice), qPrintable(follow.seen));
    QVERIFY(a.savePicture("user-verification-done"));
    a.click("verificationDone");
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("verificationModal"), kSlowMs);

    // The card reads Bob's trust again: his identity is verified now.
    QTRY_COMPARE_WITH_TIMEOUT(a.text("identityBoxTitle"), QString("Identity verified"), kSlowMs);
    // The card was not opened again after the dialog closed, so it has updated in place.
    QVERIFY(a.shown("identityBox") && a.shown("profileCardTrust"));
    QCOMPARE(a.text("profileCardTrust"), QString("✓ Verified"));
    QVERIFY(!a.shown("identityBoxVerify"));
    QVERIFY(a.savePicture("profile-card-verified"));
    // The driver is still following, so it is ended by hand, and waited for before its files go
    // with the temporary directory.
    follow.process.kill();
    follow.process.waitForFinished();
}

QTEST_MAIN(TestTrustView)
#include "tst_trust_view.moc"
