// The chat store's security record and the automatic secure-backup set-up at an account's first
// sign-in, against the fake homeserver.
#include "FakeHost.h"
#include "client/ChatClient.h"
#include "client/CryptoStart.h"
#include "core/LocalStorage.h"
#include "matrix/crypto/RecoveryKey.h"
#include "state/ChatStore.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo;
using test::FakeAccount;
using test::FakeHomeserver;
using test::kSlowMs;

namespace {

// A chat store of its own over a chat client with encryption.
struct Store {
    // Members are destroyed in reverse order, so this one stays first: the database and local.json
    // live in the folder. For the same reason the chat store goes before the client, storage and
    // host it was built on.
    QTemporaryDir dir;
    core::LocalStorage storage { dir.filePath("local.json") };
    test::FakeHost host;
    std::unique_ptr<client::ChatClient> chat;
    std::unique_ptr<state::ChatStore> store;
    int passwordAsked = 0;

    explicit Store(const QString &password)
    {
        client::ChatClientEnv env;
        // Set before makeEncryptionStarter() is given env, so that the starter sees the folder
        // too. Each session gets the same fixed 32-byte key.
        env.databaseFolder = dir.path();
        env.startEncryption = client::makeEncryptionStarter(
            env, [](const client::SessionInfo &) { return QByteArray(32, 'k'); });
        chat = std::make_unique<client::ChatClient>(env);
        store = std::make_unique<state::ChatStore>(*chat, storage, host);
        // Hands the password out once and an empty string from then on, counting every request.
        // The lambda keeps a pointer to this Store, so a Store has to stay where it was made.
        store->setSetupPasswordSource([this, pw = QString(password)]() mutable {
            ++passwordAsked;
            return std::exchange(pw, QString());
        });
    }

    // Starts from a finished login with its access token. The password never passes through here;
    // the store can only get it from the source set above.
    void start(FakeHomeserver &hs, const FakeAccount &account)
    {
        client::SessionInfo session;
        session.homeserver = hs.baseUrl().toString();
        session.userId = account.userId;
        session.deviceId = account.deviceId;
        session.accessToken = account.accessToken;
        store->start(session);
    }

    // A missing entry, or no record at all, also reads as false. A test that expects false
    // therefore first waits for some flag or code that proves the record has been filled.
    bool flag(const char *name) const { return store->security().toMap().value(name).toBool(); }
};

} // namespace

class TestChatSecurity : public QObject {
    Q_OBJECT
private slots:
    void firstSignInSetsUpAndShowsTheCodeOnce();
    void accountWithRecoveryIsNotSetUpAgain();
    void withoutPasswordNothingIsSetUp();
};

void TestChatSecurity::firstSignInSetsUpAndShowsTheCodeOnce()
{
    FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    Store a(FakeHomeserver::defaultPassword());
    QVERIFY(!a.store->security().isValid());
    QSignalSpy changes(a.store.get(), &state::ChatStore::securityChanged);
    bool sawSettingUp = false;
    // Setting up is a passing state that polling could miss, so it is sampled at each change
    // signal.
    connect(a.store.get(), &state::ChatStore::securityChanged, this,
        [&] { sawSettingUp |= a.store->settingUp(); });
    a.start(hs, hs.createUser("alice"));
    QTRY_VERIFY_WITH_TIMEOUT(a.store->pendingRecoveryCode().isValid(), kSlowMs);
    QVERIFY(sawSettingUp);
    QVERIFY(!a.store->settingUp());
    // The code has to decode as a real recovery key, not just be some text.
    QVERIFY(matrix::crypto::decodeRecoveryKey(a.store->pendingRecoveryCode().toString()).ok());
    QCOMPARE(a.passwordAsked, 1);
    // The flags may arrive later than the code, so they are waited for separately.
    QTRY_VERIFY_WITH_TIMEOUT(a.flag("hasRecovery") && a.flag("keyBackupActive"), kSlowMs);
    QVERIFY(!a.flag("needsSetup"));
    a.store->dismissRecoveryCode();
    QVERIFY(!a.store->pendingRecoveryCode().isValid());
    // Reset forgets the record: the next account starts from nothing.
    a.store->reset();
    QVERIFY(!a.store->security().isValid());
}

void TestChatSecurity::accountWithRecoveryIsNotSetUpAgain()
{
    FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    const FakeAccount alice = hs.createUser("alice");
    Store first(FakeHomeserver::defaultPassword());
    first.start(hs, alice);
    QTRY_VERIFY_WITH_TIMEOUT(first.store->pendingRecoveryCode().isValid(), kSlowMs);
    // The first store forgets the account, but the recovery it set up remains on the server for
    // the second device to find.
    first.store->reset();

    // A second device signs in with a password: no new set-up, no code, restore offered.
    Store second(FakeHomeserver::defaultPassword());
    second.start(hs, hs.login("alice"));
    // This wait gives the checks below their meaning: by now the store has looked at the account
    // and decided against a new set-up.
    QTRY_VERIFY_WITH_TIMEOUT(second.flag("needsRecovery"), kSlowMs);
    QVERIFY(!second.flag("needsSetup"));
    QVERIFY(!second.store->pendingRecoveryCode().isValid());
    QVERIFY(!second.store->settingUp());
    // The password was on offer but was never asked for.
    QCOMPARE(second.passwordAsked, 0);
    // The first device is signed by the account's identity: this one asks it, by itself.
    QTRY_VERIFY_WITH_TIMEOUT(second.store->verification().toMap().value("initiatedHere").toBool(), kSlowMs);
    QVERIFY(!second.store->verification().toMap().value("crossUser").toBool());
}

void TestChatSecurity::withoutPasswordNothingIsSetUp()
{
    FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    // Braces are needed: with round brackets this line would declare a function.
    Store a { QString() };
    a.start(hs, hs.createUser("alice"));
    QTRY_VERIFY_WITH_TIMEOUT(a.flag("needsSetup"), kSlowMs);
    // The source is asked even though it has nothing to give. The empty answer ends the attempt,
    // leaving the account in need of set-up and without a code.
    QTRY_COMPARE_WITH_TIMEOUT(a.passwordAsked, 1, kSlowMs);
    QVERIFY(!a.store->pendingRecoveryCode().isValid());
    QVERIFY(!a.store->settingUp());
    QVERIFY(!a.flag("hasRecovery"));
}

QTEST_GUILESS_MAIN(TestChatSecurity)
#include "tst_chat_security.moc"
