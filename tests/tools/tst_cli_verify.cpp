// Emoji verification and devices from the command line: two drivers verify each other, both
// across users (in their direct conversation, and one device by to-device messages) and between
// two devices of one account, a "no" cancels on both sides, and a device is signed out with the
// password read from standard input.
#include "CliHarness.h"
#include "support/FakeHomeserver.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using quillo::test::Cli;
using quillo::test::CliProcess;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::writeToken;

namespace {

// Starts `follow --accept-verification` and waits until it listens.
bool startFollower(CliProcess &follow, const Cli &cli, const QStringList &extra)
{
    return follow.start(cli, "follow", QStringList { "--accept-verification" } + extra) && follow.waitFor("READY\n");
}

QString lineOf(const QString &out, const QString &prefix)
{
    for (const QString &l : out.split('\n'))
        if (l.startsWith(prefix))
            return l;
    return {};
}

} // namespace

class TestCliVerify : public QObject {
    Q_OBJECT
private slots:
    void twoUsersVerifyEachOther()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QTemporaryDir dir;
        const FakeAccount alice = hs.createUser("alice"), bob = hs.createUser("bob");
        Cli a { dir.filePath("a.tok"), dir.filePath("a"), dir.filePath("a.key") };
        Cli b { dir.filePath("b.tok"), dir.filePath("b"), dir.filePath("b.key") };
        QVERIFY(writeToken(a.tokenFile, hs.baseUrl(), alice));
        QVERIFY(writeToken(b.tokenFile, hs.baseUrl(), bob));
        // A first run publishes each device's keys.
        QCOMPARE(a.run({ "whoami" }).trimmed(), alice.userId);
        QCOMPARE(b.run({ "whoami" }).trimmed(), bob.userId);

        // They share no room: the request makes their direct conversation, which Bob joins.
        CliProcess follow;
        QVERIFY(startFollower(follow, b, { "--confirm-sas", "--auto-join" }));
        int code = -1;
        const QString out = a.run({ "verify", bob.userId, "--confirm-sas" }, &code);
        QCOMPARE(code, 0);
        QVERIFY2(follow.waitFor("VERIFIED\t"), qPrintable(follow.seen));
        const QStringList dm = lineOf(a.run({ "list-rooms" }), "ROOM\t").split('\t');
        QVERIFY2(dm.size() > 11, qPrintable(dm.join(' ')));
        QCOMPARE(dm.at(3), "direct");
        QCOMPARE(dm.at(9), "encrypted");
        QCOMPARE(dm.at(11), bob.userId);

        // Both sides showed the same seven emoji, each with its name.
        const QString sas = lineOf(out, "SAS\t");
        QCOMPARE(sas.split('\t').size(), 8);
        QVERIFY(!sas.split('\t').at(1).section(' ', 1).isEmpty());
        QCOMPARE(follow.line("SAS\t"), sas);
        QCOMPARE(lineOf(out, "VERIFIED\t"), "VERIFIED\t" + bob.userId + '\t' + bob.deviceId);
        QCOMPARE(follow.line("REQUEST\t"), "REQUEST\t" + alice.userId + '\t' + alice.deviceId);
        QCOMPARE(follow.line("VERIFIED\t"), "VERIFIED\t" + alice.userId + '\t' + alice.deviceId);
    }

    void aMismatchCancelsBothSides()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QTemporaryDir dir;
        const FakeAccount alice = hs.createUser("alice"), bob = hs.createUser("bob");
        Cli a { dir.filePath("a.tok"), dir.filePath("a"), dir.filePath("a.key") };
        Cli b { dir.filePath("b.tok"), dir.filePath("b"), dir.filePath("b.key") };
        QVERIFY(writeToken(a.tokenFile, hs.baseUrl(), alice));
        QVERIFY(writeToken(b.tokenFile, hs.baseUrl(), bob));
        QCOMPARE(a.run({ "whoami" }).trimmed(), alice.userId);
        QCOMPARE(b.run({ "whoami" }).trimmed(), bob.userId);

        CliProcess follow;
        QVERIFY(startFollower(follow, b, {}));
        // Answered once the emoji show; handed to the pipe now, as the next run blocks this thread.
        QVERIFY(follow.process.write("no\n") == 3 && follow.process.waitForBytesWritten());
        int code = -1;
        // Naming the device asks it alone, by to-device messages.
        const QString out = a.run({ "verify", bob.userId, bob.deviceId, "--confirm-sas" }, &code);
        QCOMPARE(code, 1);
        QVERIFY2(follow.waitFor("CANCELLED\t"), qPrintable(follow.seen));
        QCOMPARE(follow.line("CANCELLED\t"), QString("CANCELLED\tm.mismatched_sas"));
        QCOMPARE(lineOf(out, "CANCELLED\t"), QString("CANCELLED\tm.mismatched_sas"));
        QVERIFY(lineOf(out, "VERIFIED\t").isEmpty());
    }

    void devicesOfOneAccount()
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
        QCOMPARE(one.run({ "whoami" }).trimmed(), first.userId);
        QCOMPARE(two.run({ "whoami" }).trimmed(), first.userId);

        // The second device verifies itself with the first, which follows.
        CliProcess follow;
        QVERIFY(startFollower(follow, one, { "--confirm-sas" }));
        int code = -1;
        const QString out = two.run({ "verify-self" }, &code, nullptr, "maybe\nyes\n");
        QCOMPARE(code, 0);
        QCOMPARE(lineOf(out, "VERIFIED\t"), "VERIFIED\t" + first.userId + '\t' + first.deviceId);
        QVERIFY2(
            follow.waitFor("VERIFIED\t" + first.userId + '\t' + second.deviceId), qPrintable(follow.seen));
        follow.process.kill();
        follow.process.waitForFinished();

        // The first device lists both, the second verified by that comparison.
        const QString listed = one.run({ "devices" }, &code);
        QCOMPARE(code, 0);
        const QStringList firstRow = lineOf(listed, "DEVICE\t" + first.deviceId + '\t').split('\t');
        const QStringList secondRow = lineOf(listed, "DEVICE\t" + second.deviceId + '\t').split('\t');
        QCOMPARE(firstRow.size(), 6);
        QCOMPARE(secondRow.size(), 6);
        QCOMPARE(firstRow.at(5), QString("current"));
        QCOMPARE(secondRow.at(3), QString("verified"));
        QCOMPARE(secondRow.at(5), QString("-"));

        // Signing a device out takes the password from standard input, and a wrong one changes nothing.
        QString errors;
        one.run({ "sign-out-device", second.deviceId }, &code, &errors, "wrong password\n");
        QCOMPARE(code, 1);
        QVERIFY(!errors.contains("wrong password"));
        QVERIFY(lineOf(one.run({ "devices" }), "DEVICE\t" + second.deviceId).size() > 0);
        one.run({ "sign-out-device", first.deviceId }, &code, nullptr,
            FakeHomeserver::defaultPassword().toUtf8() + "\n");
        QCOMPARE(code, 1); // the device in use is never signed out this way
        one.run({ "sign-out-device", second.deviceId }, &code, nullptr,
            FakeHomeserver::defaultPassword().toUtf8() + "\n");
        QCOMPARE(code, 0);
        QVERIFY(lineOf(one.run({ "devices" }), "DEVICE\t" + second.deviceId).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliVerify)
#include "tst_cli_verify.moc"
