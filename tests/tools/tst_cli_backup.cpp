// Secure backup from the command line: one device sets it up and prints its recovery code once,
// a second device of the same account restores with that code (read from standard input) and
// reads history from before it existed; a wrong code changes nothing and says why.
#include "CliHarness.h"
#include "support/FakeHomeserver.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using quillo::test::bodies;
using quillo::test::Cli;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::writeToken;

namespace {
// The tab is part of the match, so a name that only begins a longer one is passed over. The first
// matching line wins, and everything after its first tab is returned, further tabs included.
QString fieldOf(const QString &out, const QString &name)
{
    for (const QString &l : out.split('\n'))
        if (l.startsWith(name + '\t'))
            return l.section('\t', 1);
    // A missing field gives an empty string, which fails the comparisons with "true" and "false"
    // below.
    return {};
}
} // namespace

class TestCliBackup : public QObject {
    Q_OBJECT
private slots:
    void setUpOnOneDeviceRestoreOnAnother()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QTemporaryDir dir;
        const FakeAccount first = hs.createUser("alice");
        const FakeAccount second = hs.login("alice");
        Cli one { dir.filePath("1.tok"), dir.filePath("1"), dir.filePath("1.key") };
        Cli two { dir.filePath("2.tok"), dir.filePath("2"), dir.filePath("2.key") };
        QVERIFY(writeToken(one.tokenFile, hs.baseUrl(), first));
        QVERIFY(writeToken(two.tokenFile, hs.baseUrl(), second));
        const QByteArray password = FakeHomeserver::defaultPassword().toUtf8() + '\n';

        const QString room = one.run({ "create", "Vault", "--encrypted" }).trimmed();
        QVERIFY(room.startsWith('!'));
        // Sent while no backup exists yet, so the restore at the end has to bring back a key older
        // than the backup.
        QVERIFY(!one.run({ "send", room, "written before the second device" }).trimmed().isEmpty());
        QCOMPARE(fieldOf(one.run({ "security" }), "needsSetup"), QString("true"));

        int code = -1;
        QString errors;
        const QString recovery = one.run({ "backup-setup" }, &code, &errors, password).trimmed();
        QCOMPARE(code, 0);
        QVERIFY2(QRegularExpression("^([1-9A-HJ-NP-Za-km-z]{4} ){11}[1-9A-HJ-NP-Za-km-z]{1,4}$")
                     .match(recovery)
                     .hasMatch(),
            qPrintable(recovery));
        // The first four groups are enough to notice the code on standard error, whole or cut
        // short.
        QVERIFY(!errors.contains(recovery.section(' ', 0, 3)));
        const QString security = one.run({ "security" });
        QCOMPARE(fieldOf(security, "hasRecovery"), QString("true"));
        QCOMPARE(fieldOf(security, "keyBackupActive"), QString("true"));
        QCOMPARE(fieldOf(security, "crossSigningReady"), QString("true"));
        const QStringList status = one.run({ "backup-status" }).trimmed().split('\t');
        // A failed comparison leaves the test here, so the at() calls below stay in range.
        QCOMPARE(status.size(), 4);
        QCOMPARE(status.at(0), QString("BACKUP"));
        QVERIFY(status.at(1) != "-");
        QCOMPARE(status.at(2), QString("active"));
        QCOMPARE(status.at(3), QString("key-held"));

        // The second device cannot read the old message yet, and a wrong code changes nothing.
        QVERIFY(!bodies(two.run({ "messages", room })).contains("written before the second device"));
        QString wrong = recovery;
        // An E becomes F and anything else becomes E, so the code always differs in one character
        // yet keeps its valid shape.
        wrong[0] = wrong[0] == 'E' ? 'F' : 'E';
        two.run({ "backup-restore" }, &code, &errors, wrong.toUtf8() + '\n');
        QCOMPARE(code, 1);
        QVERIFY2(errors.contains("That recovery key or phrase didn't match. Check for typos and try again."),
            qPrintable(errors));
        // Groups two to four are the same in the wrong and the real code, so an echo of either
        // would be caught.
        QVERIFY(!errors.contains(wrong.section(' ', 1, 3)));
        two.run({ "backup-restore" }, &code, &errors, "not a code at all\n");
        QCOMPARE(code, 1);
        // Asked after both failed attempts: neither may leave the device verified.
        QCOMPARE(fieldOf(two.run({ "security" }), "thisDeviceVerified"), QString("false"));

        const QString restored = two.run({ "backup-restore" }, &code, &errors, recovery.toUtf8() + '\n');
        QCOMPARE(code, 0);
        QVERIFY(restored.contains("RESTORED"));
        QVERIFY(!restored.contains(recovery.section(' ', 0, 3)));
        // The condition is evaluated anew on each try, so every try starts another driver process
        // on the second device's data folder.
        QTRY_VERIFY_WITH_TIMEOUT(
            bodies(two.run({ "messages", room })).contains("written before the second device"), 60000);
        QCOMPARE(fieldOf(two.run({ "security" }), "thisDeviceVerified"), QString("true"));
    }
};

QTEST_GUILESS_MAIN(TestCliBackup)
#include "tst_cli_backup.moc"
