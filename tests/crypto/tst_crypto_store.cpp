// The crypto store: persistence, ownership, the wipe-and-retry start and file naming.
#include "core/LocalStorage.h"
#include "matrix/crypto/Account.h"
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/StoreBootstrap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace quillo::matrix::crypto;
using quillo::core::LocalStorage;

namespace {

// Joins the contents of the files directly in the folder, so that one search covers the database
// and its journals. Subfolders aren't entered, and a file that can't be opened adds nothing.
QByteArray allFileBytes(const QString &dir)
{
    QByteArray all;
    for (const QString &f : QDir(dir).entryList(QDir::Files)) {
        QFile file(QDir(dir).filePath(f));
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

} // namespace

// The first tests call CryptoStore::open directly. The bootstrap tests go through StoreBootstrap
// with local storage, session map and folder supplied by the test, so that what it records, and
// where, can be checked from outside.
class TstCryptoStore : public QObject {
    Q_OBJECT
private slots:
    void persistsAcrossOpens();
    void refusesOtherAccountOrKey();
    void prefixNamesStayInFolder();
    void filesAreOwnerOnly();
    void writesReachTheDisk();
    void bootstrapOwnership();
    void bootstrapWipeAndRetry();
    void bootstrapReloadOnce();
};

void TstCryptoStore::persistsAcrossOpens()
{
    QTemporaryDir dir;
    const QByteArray key = randomBytes(32);
    const auto location = CryptoStoreLocation::of(dir.path(), "");
    Account account = Account::create();
    {
        // The enclosing block closes this store before the second open, so the values read back
        // come from the files and not from memory.
        auto store = CryptoStore::open(location, "@a:hs", "DEV", key);
        QVERIFY2(store.ok(), qPrintable(store.error()));
        (*store)->saveAccount(account.pickle(key));
        (*store)->saveOlmSession({ "s1", "curveB", "pickle1", 10, 20 });
        (*store)->saveOlmSession({ "s2", "curveB", "pickle2", 10, 30 });
        (*store)->saveInboundGroupSession({ "!r:hs", "g1", "curveB", "edB", { "curveC" }, false, "gp" });
        (*store)->saveOutboundGroupSession({ "!r:hs", "op", 5, 3, { "x", "y" } });
        (*store)->saveMessageIndexUse("g1", 4, "$e", 99);
        (*store)->replaceDevices("@b:hs", { { "@b:hs", "B1", "curveB", "edB", QJsonObject { { "k", 1 } } } });
        (*store)->saveUser({ "@b:hs", false, "master1", "master0", true });
        (*store)->saveWithheld({ "!r:hs", "g2", "curveB", "m.unverified" });
    }
    auto store = CryptoStore::open(location, "@a:hs", "DEV", key);
    QVERIFY(store.ok());
    CryptoStore &s = **store;
    // The pickle was encrypted with the same key that opens the store, so it can be restored only
    // with that key.
    auto restored = Account::unpickle(s.accountPickle(), key);
    QVERIFY(restored.ok());
    QCOMPARE(restored->identityKeys().curve25519, account.identityKeys().curve25519);
    const auto sessions = s.olmSessions("curveB");
    QCOMPARE(sessions.size(), 2);
    // The two sessions were saved with 10, 20 and 10, 30; the larger last number puts "s2" in
    // front although it was not the first one saved.
    QCOMPARE(sessions.first().sessionId, "s2"); // most recently used first
    const auto inbound = s.inboundGroupSession("curveB", "g1");
    QVERIFY(inbound);
    QCOMPARE(inbound->forwardingChain, QStringList { "curveC" });
    QCOMPARE(inbound->senderEd25519, "edB");
    // The session ID alone isn't enough to find a group session: the sender's curve key must match
    // too.
    QVERIFY(!s.inboundGroupSession("curveX", "g1"));
    const auto outbound = s.outboundGroupSession("!r:hs");
    QVERIFY(outbound);
    QCOMPARE(outbound->messageCount, 3);
    // The outer parentheses keep the comma between the elements from splitting the macro's
    // arguments.
    QCOMPARE(outbound->sharedWith, (QSet<QString> { "x", "y" }));
    QCOMPARE(s.messageIndexUse("g1", 4)->first, "$e");
    QVERIFY(!s.messageIndexUse("g1", 5));
    // value(0) yields an empty device when the list is empty, so a lost device fails the
    // comparison instead of reading out of range.
    QCOMPARE(s.devices("@b:hs").value(0).curve25519, "curveB");
    // The user was saved with "master1" as the other master key. The pinned one must stay apart
    // from it, or a changed identity could not be noticed.
    QCOMPARE(s.user("@b:hs")->pinnedMasterKey, "master0");
    QVERIFY(s.user("@b:hs")->needsApproval);
    // The notice is saved as room, session, sender key but looked up as room, sender key, session.
    // All are strings, so a swapped pair would still compile.
    QCOMPARE(s.withheld("!r:hs", "curveB", "g2")->code, "m.unverified");
    QVERIFY(!s.withheld("!r:hs", "curveX", "g2"));

    // Nothing of the pickle key reaches the files, and the files are private to the user.
    const QByteArray bytes = allFileBytes(dir.path());
    // The key is searched for both as raw bytes and as base64, the form it would take if it had
    // been stored as text.
    QVERIFY(!bytes.contains(key));
    QVERIFY(!bytes.contains(key.toBase64()));
    QCOMPARE(QFile::permissions(location.dataPath()) & (QFile::ReadOther | QFile::ReadGroup),
        QFile::Permissions());
}

// The first open fixes the owner as "@a:hs" with "DEV"; each later attempt changes one thing and
// must be refused.
void TstCryptoStore::refusesOtherAccountOrKey()
{
    QTemporaryDir dir;
    const QByteArray key = randomBytes(32);
    const auto location = CryptoStoreLocation::of(dir.path(), "");
    // The result is a temporary, so the store is closed again at the end of this statement.
    QVERIFY(CryptoStore::open(location, "@a:hs", "DEV", key).ok());
    auto otherDevice = CryptoStore::open(location, "@a:hs", "DEV2", key);
    QVERIFY(!otherDevice.ok());
    // The wording matters beyond this test: in bootstrapReloadOnce an error containing this phrase
    // and the one checked below leads to a wipe, while "disk full" doesn't.
    QVERIFY(otherDevice.error().contains("doesn't match the account"));
    auto otherUser = CryptoStore::open(location, "@b:hs", "DEV", key);
    QVERIFY(!otherUser.ok());
    auto otherKey = CryptoStore::open(location, "@a:hs", "DEV", randomBytes(32));
    QVERIFY(!otherKey.ok());
    QVERIFY(otherKey.error().contains("account in the store"));
    QVERIFY(!CryptoStore::open(location, "@a:hs", "", key).ok());
    // The key length is checked as well: five bytes are refused before they could be compared with
    // the key of the store.
    QVERIFY(!CryptoStore::open(location, "@a:hs", "DEV", "short").ok());
}

void TstCryptoStore::prefixNamesStayInFolder()
{
    QTemporaryDir dir;
    const QString inner = dir.filePath("inner");
    const auto location = CryptoStoreLocation::of(inner, "../../escape/x");
    // Whatever the prefix contains, the folder part of the data path must be the given folder
    // itself. Slashes and dots in the prefix may not act as path steps.
    QCOMPARE(QFileInfo(location.dataPath()).absolutePath(), QDir(inner).absolutePath());
    QVERIFY(CryptoStore::open(location, "@a:hs", "D", randomBytes(32)).ok());
    QVERIFY(!QDir(dir.filePath("escape")).exists());
    // Another prefix and the default name are separate stores.
    QVERIFY(CryptoStore::open(CryptoStoreLocation::of(inner, "other"), "@b:hs", "E", randomBytes(32)).ok());
    QVERIFY(CryptoStore::open(CryptoStoreLocation::of(inner, ""), "@c:hs", "F", randomBytes(32)).ok());
}

void TstCryptoStore::filesAreOwnerOnly()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data/quillo");
    // With this mask, ordinary creation would give 0755 for the folder and 0644 for files, so the
    // 0700 and 0600 below must come from the store. The mask belongs to the whole process and is
    // restored before the first check can leave the function.
    const mode_t previous = umask(022);
    auto store = CryptoStore::open(CryptoStoreLocation::of(folder, "p"), "@a:hs", "D", randomBytes(32));
    umask(previous);
    QVERIFY(store.ok());
    (*store)->setValue("written", "1"); // both journals exist once something is written
    // Yields the permission bits, or -1 when stat fails, which equals none of the expected modes.
    const auto mode = [](const QString &path) {
        struct stat st { };
        return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    QCOMPARE(mode(folder), 0700);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // The store has to be still open here, because SQLite normally removes the -wal and -shm files
    // when the last connection closes.
    QVERIFY2(files.size() >= 4 && !files.filter("-wal").isEmpty() && !files.filter("-shm").isEmpty(),
        qPrintable(files.join(' ')));
    for (const QString &f : files)
        QVERIFY2(mode(QDir(folder).filePath(f)) == 0600, qPrintable(f));
}

void TstCryptoStore::writesReachTheDisk()
{
    // A one-time key removed and then undone by a power loss would be handed out twice.
    QTemporaryDir dir;
    auto store = CryptoStore::open(CryptoStoreLocation::of(dir.path(), ""), "@a:hs", "D", randomBytes(32));
    QVERIFY(store.ok());
    // This setting belongs to a connection and isn't kept in the file, so it must be read through
    // the store's own handle. A second connection would show its own default.
    SqliteDb::Statement q((*store)->db(), "PRAGMA synchronous");
    QVERIFY(q.step());
    QCOMPARE(q.integer(0), 2); // FULL
}

// The default store, the one with an empty prefix, has its owner recorded in local storage as
// "user|device". The "marker" value tells whether a store was kept or replaced: it survives a
// reopen and is gone after a wipe.
void TstCryptoStore::bootstrapOwnership()
{
    QTemporaryDir dir;
    LocalStorage local(QString {});
    QHash<QString, QString> session;
    QStringList syncCachesDeleted;
    // The callback receives the recorded owner string of the store being dropped, so the matching
    // sync cache can be found.
    StoreBootstrap boot(
        { &local, &session, dir.path(), [&](const QString &owner) { syncCachesDeleted.append(owner); } });
    const QByteArray keyA = randomBytes(32);

    auto first = boot.open("@a:hs", "A1", "", keyA);
    QCOMPARE(first.kind, StoreBootstrap::Outcome::Started);
    first.store->setValue("marker", "a");
    // Each store is closed before the next open, so that a later call finds files on disk and no
    // live connection to them.
    first.store.reset();
    QCOMPARE(local.getItem("quillo.cryptoOwner"), "@a:hs|A1");

    // Same owner again: the store is kept.
    auto again = boot.open("@a:hs", "A1", "", keyA);
    QCOMPARE(again.store->value("marker"), "a");
    again.store.reset();
    QVERIFY(syncCachesDeleted.isEmpty());

    // A session with its own prefix never touches the default store or the owner.
    auto prefixed = boot.open("@p:hs", "P1", "pfx", randomBytes(32));
    QCOMPARE(prefixed.kind, StoreBootstrap::Outcome::Started);
    prefixed.store.reset();
    QCOMPARE(local.getItem("quillo.cryptoOwner"), "@a:hs|A1");
    QVERIFY(QFile::exists(CryptoStoreLocation::of(dir.path(), "").dataPath()));

    // Another account on the default store: the old store and its sync cache go first.
    auto other = boot.open("@b:hs", "B1", "", randomBytes(32));
    QCOMPARE(other.kind, StoreBootstrap::Outcome::Started);
    QVERIFY(other.store->value("marker").isEmpty());
    QCOMPARE(syncCachesDeleted, QStringList { "@a:hs|A1" });
    QCOMPARE(local.getItem("quillo.cryptoOwner"), "@b:hs|B1");
    // Replacing the default store must leave the files of other prefixes alone.
    QVERIFY(QFile::exists(CryptoStoreLocation::of(dir.path(), "pfx").dataPath()));
}

void TstCryptoStore::bootstrapWipeAndRetry()
{
    QTemporaryDir dir;
    LocalStorage local(QString {});
    QHash<QString, QString> session;
    // The store belongs to another device but nothing recorded it (owner key lost).
    {
        auto old
            = CryptoStore::open(CryptoStoreLocation::of(dir.path(), "p"), "@a:hs", "OLD", randomBytes(32));
        QVERIFY(old.ok());
        (*old)->setValue("marker", "old");
    }
    StoreBootstrap boot({ &local, &session, dir.path(), {} });
    // Both device and key differ from those of the existing store, so the first open is refused,
    // the files are removed and a second open creates an empty store for "NEW".
    auto outcome = boot.open("@a:hs", "NEW", "p", randomBytes(32));
    QCOMPARE(outcome.kind, StoreBootstrap::Outcome::Started);
    QVERIFY(outcome.store->value("marker").isEmpty());
    QCOMPARE(outcome.store->deviceId(), "NEW");
    QVERIFY(!local.contains("quillo.cryptoOwner")); // prefixed stores have no owner entry
}

// Follows one session through a lasting mismatch. The first call wipes, retries and asks for a
// reload; the second finds the flag left in the session map and gives up, which prevents an
// endless chain of reloads; a successful open clears the flag.
void TstCryptoStore::bootstrapReloadOnce()
{
    QTemporaryDir dir;
    LocalStorage local(QString {});
    QHash<QString, QString> session;
    StoreBootstrap boot({ &local, &session, dir.path(), {} });
    int opens = 0;
    bool failing = true;
    // The opener captures its counter and switch by reference, so the test can change its
    // behaviour between calls without installing a new one.
    boot.setOpener([&](const CryptoStoreLocation &l, const QString &u, const QString &d,
                       const QByteArray &k) -> Result<std::unique_ptr<CryptoStore>> {
        ++opens;
        if (failing)
            return Result<std::unique_ptr<CryptoStore>>::failure(
                "the account in the store doesn't match the account in the constructor");
        return CryptoStore::open(l, u, d, k);
    });

    auto first = boot.open("@a:hs", "A", "", randomBytes(32));
    QCOMPARE(opens, 2); // one retry after the wipe
    QCOMPARE(first.kind, StoreBootstrap::Outcome::ReloadRequested);
    QCOMPARE(session.value("quillo.cryptoStoreReset"), "1");

    auto second = boot.open("@a:hs", "A", "", randomBytes(32));
    QCOMPARE(second.kind, StoreBootstrap::Outcome::Unavailable);
    QVERIFY(!second.store);
    // An owner is recorded only for a store that really opened.
    QVERIFY(!local.contains("quillo.cryptoOwner"));

    failing = false;
    auto third = boot.open("@a:hs", "A", "", randomBytes(32));
    QCOMPARE(third.kind, StoreBootstrap::Outcome::Started);
    // With the flag gone, a later mismatch in the same session isn't mistaken for a repeat of this
    // one.
    QVERIFY(!session.contains("quillo.cryptoStoreReset"));
    QCOMPARE(local.getItem("quillo.cryptoOwner"), "@a:hs|A");

    // Other failures neither wipe nor reload.
    opens = 0;
    boot.setOpener([&](const CryptoStoreLocation &, const QString &, const QString &,
                       const QByteArray &) -> Result<std::unique_ptr<CryptoStore>> {
        ++opens;
        return Result<std::unique_ptr<CryptoStore>>::failure("disk full");
    });
    auto broken = boot.open("@a:hs", "A", "", randomBytes(32));
    QCOMPARE(broken.kind, StoreBootstrap::Outcome::Unavailable);
    // One open means no retry. The store created by the third call must still be there, since an
    // error such as a full disk says nothing about whom the store belongs to.
    QCOMPARE(opens, 1);
    QVERIFY(QFile::exists(CryptoStoreLocation::of(dir.path(), "").dataPath()));
}

QTEST_GUILESS_MAIN(TstCryptoStore)
#include "tst_crypto_store.moc"
