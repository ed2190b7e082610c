// The chat client's trust reports from the crypto engine: another user's changed identity is
// told to the hooks and accepted; a new device of our own reports a change of our own trust.
#include "client/ChatClient.h"
#include "client/CryptoStart.h"
#include "matrix/crypto/Account.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quillo::client;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::kSlowMs;

namespace {

// Makes a fresh crypto account on each call and borrows its ed25519 key as the master key. Two
// calls for the same user therefore give two different identities, which is how the test later
// produces a changed one. The object carries no signatures.
QJsonObject masterKey(const QString &userId)
{
    const QString key = quillo::matrix::crypto::Account::create().identityKeys().ed25519;
    return { { "user_id", userId }, { "usage", QJsonArray { "master" } },
        { "keys", QJsonObject { { "ed25519:" + key, key } } } };
}

} // namespace

class TestChatClientTrust : public QObject {
    Q_OBJECT
private slots:
    void changedIdentityReportedThenAccepted()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QTemporaryDir dir;
        const FakeAccount alice = hs.createUser("alice");
        const FakeAccount bob = hs.createUser("bob");
        const QJsonObject first = masterKey(bob.userId);
        QCOMPARE(hs.request("POST", "/_matrix/client/v3/keys/device_signing/upload", bob.accessToken,
                       { { "master_key", first } })
                     .status,
            200);
        // Matrix passes on key changes to users who share an encrypted room, so Bob has to be in
        // one with Alice before his keys matter to her client.
        const QString roomId = hs.createRoom(alice,
            { { "preset", "private_chat" },
                { "initial_state",
                    QJsonArray { QJsonObject { { "type", "m.room.encryption" }, { "state_key", "" },
                        { "content", QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" } } } } } } });
        // Room ids start with "!" and contain ":", so the id is percent-encoded before it becomes
        // part of the path.
        hs.request("POST",
            "/_matrix/client/v3/rooms/" + QString::fromLatin1(QUrl::toPercentEncoding(roomId)) + "/invite",
            alice.accessToken, { { "user_id", bob.userId } });
        QVERIFY(hs.join(bob, roomId));

        ChatClientEnv env;
        env.databaseFolder = dir.path();
        // The folder is set first because env is handed to the starter here. The callback returns
        // the same 32-byte key for whatever session it is given.
        env.startEncryption
            = makeEncryptionStarter(env, [](const SessionInfo &) { return QByteArray(32, 'k'); });
        ChatClient chat(env);
        QStringList changed;
        int selfTrust = 0;
        EventHooks hooks;
        hooks.onIdentityChanged = [&](const QString &userId) { changed << userId; };
        hooks.onSelfTrustChanged = [&] { ++selfTrust; };
        SessionInfo session;
        session.homeserver = hs.baseUrl().toString();
        session.userId = alice.userId;
        session.deviceId = alice.deviceId;
        session.accessToken = alice.accessToken;
        chat.startChat(session, hooks);
        QTRY_VERIFY_WITH_TIMEOUT(chat.isReady(), kSlowMs);
        auto *engine = qobject_cast<quillo::matrix::crypto::CryptoEngine *>(chat.client()->encryption());
        QVERIFY(engine);
        // masterKey() puts exactly one entry into "keys", so the first value is the whole public
        // key.
        const QString firstKey = first["keys"].toObject().begin().value().toString();
        // The first key must be stored before Bob replaces it. Otherwise the second key could be
        // the first one the engine sees, and nothing would count as changed.
        QTRY_COMPARE_WITH_TIMEOUT(engine->devices()->masterKey(bob.userId), firstKey, kSlowMs);
        QVERIFY(changed.isEmpty()); // the first identity seen is no change

        // Bob already has a master key, so this upload carries his password, which the first one
        // did not need.
        const QJsonObject auth { { "type", "m.login.password" },
            { "identifier", QJsonObject { { "type", "m.id.user" }, { "user", bob.userId } } },
            { "password", FakeHomeserver::defaultPassword() } };
        QCOMPARE(hs.request("POST", "/_matrix/client/v3/keys/device_signing/upload", bob.accessToken,
                       { { "master_key", masterKey(bob.userId) }, { "auth", auth } })
                     .status,
            200);
        // Compares the whole list, so a second report for Bob or one for another user fails too.
        QTRY_COMPARE_WITH_TIMEOUT(changed, QStringList { bob.userId }, kSlowMs);
        QVERIFY(!engine->identityNeedsApproval(bob.userId));

        // Alice signs in on another device: her own trust changed.
        const FakeAccount laptop = hs.login("alice");
        // Logging in yields only a device id and a token. The keys of the new device are made and
        // uploaded by hand, as no chat client runs for it.
        const auto keys = quillo::matrix::crypto::Account::create().deviceKeys(alice.userId, laptop.deviceId);
        QCOMPARE(hs.request("POST", "/_matrix/client/v3/keys/upload", laptop.accessToken,
                       { { "device_keys", keys } })
                     .status,
            200);
        // Accepts more than one report, since only the fact that one arrives matters here.
        QTRY_VERIFY_WITH_TIMEOUT(selfTrust > 0, kSlowMs);
        // Alice's own new device must not be reported as a changed identity: the list still holds
        // just Bob's entry.
        QCOMPARE(changed.size(), 1);
        chat.stopChat();
    }
};

QTEST_GUILESS_MAIN(TestChatClientTrust)
#include "tst_chatclient_trust.moc"
