// Two driver processes as two users: create a room, talk, survive restarts, a kill -9 while
// syncing and injected 429/500/dropped connections, with no message lost or doubled.
#include "CliHarness.h"
#include "support/FakeHomeserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::Cli;
using quillo::test::bodies;
using quillo::test::writeToken;

namespace {

QStringList range(const QString &prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << prefix + QString::number(i);
    return out;
}

} // namespace

class TestCliTwoUsers : public QObject
{
    Q_OBJECT
private slots:
    void talkThroughRestartsKillsAndFaults()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QTemporaryDir dir;
        const FakeAccount alice = hs.createUser("alice"), bob = hs.createUser("bob");
        Cli a{dir.filePath("a.tok"), dir.filePath("a"), {}}, b{dir.filePath("b.tok"), dir.filePath("b"), {}};
        QVERIFY(writeToken(a.tokenFile, hs.baseUrl(), alice));
        QVERIFY(writeToken(b.tokenFile, hs.baseUrl(), bob));

        // A token file others could read is refused.
        QFile::setPermissions(b.tokenFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        int code = 0;
        b.run({"whoami"}, &code);
        QCOMPARE(code, 1);
        QFile::setPermissions(b.tokenFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(b.run({"whoami"}).trimmed(), bob.userId);

        const QString room = a.run({"create", "Two of us", bob.userId}).trimmed();
        QVERIFY(room.startsWith('!'));

        // Bob follows the sync live and accepts the invitation.
        QProcess follow;
        auto startFollow = [&] {
            follow.start(QUILLO_CLI_PATH, QStringList{"follow"} + b.base() + QStringList{"--auto-join"});
            return follow.waitForStarted();
        };
        QVERIFY(startFollow());
        QString seen;
        auto waitFor = [&](const QString &text, int ms = 30000) {
            return QTest::qWaitFor([&] {
                seen += QString::fromUtf8(follow.readAllStandardOutput());
                return seen.contains(text);
            }, ms);
        };
        QVERIFY(waitFor("ROOM\t" + room + "\tjoin"));
        for (const QString &m : range("m", 1, 3))
            QVERIFY(!a.run({"send", room, m}).trimmed().isEmpty());
        QVERIFY(waitFor("\tm3\n"));
        QCOMPARE(bodies(seen), range("m", 1, 3));

        // kill -9 in the middle of a long poll; the restarted follower brings only what is new.
        // (Killed between storing a batch and printing it, a follower would not print that batch
        // again: its output is not part of the cache, so the kill waits for the last print.)
        for (const QString &m : range("m", 4, 6))
            a.run({"send", room, m});
        QVERIFY(waitFor("\tm6\n"));
        ::kill(pid_t(follow.processId()), SIGKILL);
        follow.waitForFinished();
        seen += QString::fromUtf8(follow.readAllStandardOutput());
        const QStringList beforeKill = bodies(seen);
        for (const QString &m : range("m", 7, 9))
            a.run({"send", room, m});
        seen.clear();
        QVERIFY(startFollow());
        QVERIFY(waitFor("\tm9\n"));
        // Every message printed exactly once across the two runs.
        QCOMPARE(beforeKill + bodies(seen), range("m", 1, 9));

        // Faults on both sides: rate limits, server errors, dropped connections.
        QVERIFY(hs.injectFault("/sync", FakeHomeserver::Fault::ServerError, 2, 0, "GET"));
        QVERIFY(hs.injectFault("/sync", FakeHomeserver::Fault::Drop, 1, 0, "GET"));
        QVERIFY(hs.injectFault("/send/", FakeHomeserver::Fault::RateLimit, 1, 200, "PUT"));
        QVERIFY(hs.injectFault("/send/", FakeHomeserver::Fault::ServerError, 1, 0, "PUT"));
        QVERIFY(hs.injectFault("/send/", FakeHomeserver::Fault::Drop, 1, 0, "PUT"));
        QVERIFY(!a.run({"send", room, "m10"}).trimmed().isEmpty());
        QVERIFY(waitFor("\tm10\n", 60000));
        QVERIFY(!b.run({"send", room, "pong"}).trimmed().isEmpty());
        follow.kill();
        follow.waitForFinished();

        // Both sides, restarted from their caches, hold the whole conversation once.
        const QStringList all = range("m", 1, 10) << "pong";
        QCOMPARE(bodies(a.run({"messages", room, "50"})), all);
        QCOMPARE(bodies(b.run({"messages", room, "50"})), all);
        // A fresh device without any cache gets the same from the server.
        Cli fresh{a.tokenFile, dir.filePath("a-fresh"), {}};
        QCOMPARE(bodies(fresh.run({"messages", room, "50"})), all);
    }
};

QTEST_MAIN(TestCliTwoUsers)
#include "tst_cli_twousers.moc"
