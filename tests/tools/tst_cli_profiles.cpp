// The driver's profile commands: own name and status, another user's card, the directory.
#include "CliHarness.h"
#include "support/FakeHomeserver.h"

#include <QTemporaryDir>
#include <QTest>

using quillo::test::Cli;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::writeToken;

class TestCliProfiles : public QObject {
    Q_OBJECT
private slots:
    void nameStatusCardAndSearch()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QTemporaryDir dir;
        const FakeAccount alice = hs.createUser("alice"), bob = hs.createUser("bob");
        // Only Alice gets a driver; Bob is just an account on the server for her to look up.
        Cli a { dir.filePath("a.tok"), dir.filePath("a"), {} };
        QVERIFY(writeToken(a.tokenFile, hs.baseUrl(), alice));

        int code = -1;
        a.run({ "set-name", "Alice", "Liddell" }, &code);
        QCOMPARE(code, 0);
        // The spaces around the word are there on purpose: the profile below must show "reading"
        // without the leading ones.
        a.run({ "set-status", "  reading  " }, &code);
        QCOMPARE(code, 0);
        // Columns are read with value(), so a short line fails a comparison instead of asserting.
        const QStringList me = a.run({ "profile" }).trimmed().split('\t');
        QCOMPARE(me.value(0), "ME");
        QCOMPARE(me.value(1), alice.userId);
        QCOMPARE(me.value(2), "Alice Liddell");
        QCOMPARE(me.value(4), "reading"); // the server's status, read by a fresh run

        const QStringList card = a.run({ "profile", bob.userId }).trimmed().split('\t');
        QCOMPARE(card.value(0), "USER");
        QCOMPARE(card.value(2), "bob");

        const QString found = a.run({ "search-users", "bob" });
        QVERIFY2(found.contains("FOUND\t" + bob.userId + "\tbob"), qPrintable(found));
        // Her id and her new name both contain the search word, yet no line may come back: the
        // search leaves out the user who asks.
        QVERIFY(!a.run({ "search-users", "alice" }).contains("FOUND"));
    }
};

QTEST_MAIN(TestCliProfiles)
#include "tst_cli_profiles.moc"
