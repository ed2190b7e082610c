/*
 * Tests the single-instance guard with real processes: a Peer starts a helper program on a shared
 * temporary directory, writes commands to its stdin and keeps the latest state line from its
 * stdout. The tests with peers wait for those lines, since they cannot look into the other
 * process. The garbage test needs no peer: it writes raw bytes to the socket of a guard in its own
 * process. Tests that start guards take a fresh directory, so guards of different tests do not
 * meet.
 */
#include "app/guard/InstanceGuard.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quillo;

namespace {
// Another running program with its own guard, driven through stdin and watched on stdout.
class Peer {
public:
    explicit Peer(const QString &dir)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUILLO_GUARD_PEER), { dir });
    }
    ~Peer()
    {
        // A failed check returns from the test early with the peer still running; killing it here
        // keeps it from outliving the test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // Waits until the peer reports this state (its latest report counts).
    bool waitFor(bool active, bool duplicate, int timeoutMs = 20000) // includes a sanitized process start
    {
        // The flags are printed as 1 and 0, so waitFor(false, true) looks for exactly "state
        // active=0 duplicate=1".
        const QString wanted
            = QStringLiteral("state active=%1 duplicate=%2").arg(int(active)).arg(int(duplicate));
        QElapsedTimer timer;
        timer.start();
        while (true) {
            // Read before the deadline and the exit are checked, so a report that already arrived
            // still counts.
            readLines();
            if (m_last == wanted)
                return true;
            if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning) {
                qWarning() << "peer state" << m_last << "wanted" << wanted;
                return false;
            }
            QTest::qWait(20);
        }
    }
    void send(const QByteArray &command) { m_process.write(command + '\n'); }
    bool quit()
    {
        send("quit");
        return m_process.waitForFinished(20000) && m_process.exitCode() == 0;
    }
    // Gives the peer no chance to shut down in order, which is what the crash test needs.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QString last()
    {
        readLines();
        return m_last;
    }

private:
    // Each line overwrites m_last, so states in between are lost. The 1 ms wait makes QProcess
    // fetch output even when no event loop runs, as in a bare last().
    void readLines()
    {
        while (m_process.canReadLine())
            m_last = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!m_process.canReadLine())
            m_process.waitForReadyRead(1);
        while (m_process.canReadLine())
            m_last = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QProcess m_process;
    QString m_last;
};
} // namespace

class TestInstanceGuard : public QObject {
    Q_OBJECT

private slots:
    void instanceIdFormat()
    {
        const QString id = app::InstanceGuard::newInstanceId();
        const QRegularExpression pattern("^([0-9a-z]+)-[0-9a-z]{6}$");
        const auto match = pattern.match(id);
        QVERIFY2(match.hasMatch(), qPrintable(id));
        bool ok = false;
        // The part before the dash is a base-36 number that must give milliseconds since the
        // epoch.
        const qint64 ms = match.captured(1).toLongLong(&ok, 36);
        QVERIFY(ok);
        QVERIFY(qAbs(ms - QDateTime::currentMSecsSinceEpoch()) < 60'000);
        // Two ids made in the same millisecond share their first part, so the suffix has to
        // differ.
        QVERIFY(app::InstanceGuard::newInstanceId() != id);
    }

    void secondProgramWaitsTakesOverAndInherits()
    {
        QTemporaryDir dir;
        Peer first(dir.path());
        QVERIFY(first.waitFor(true, false));

        Peer second(dir.path());
        // The second starts only after the first reported active, so which one becomes the
        // duplicate is not left to chance.
        QVERIFY(second.waitFor(false, true));
        QCOMPARE(first.last(), QStringLiteral("state active=1 duplicate=0"));

        // "Use Quillo here" in the second makes the first the duplicate.
        second.send("usehere");
        QVERIFY(second.waitFor(true, false));
        QVERIFY(first.waitFor(false, true));

        // Closing the active one lets the waiting one take over after its probe.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(second.quit());
        QVERIFY(first.waitFor(true, false));
        QVERIFY(timer.elapsed() >= app::InstanceGuard::PROBE_MS - 50);
        QVERIFY(first.quit());
        // On Unix, QDir lists sockets under System; with Files alone this check would miss them.
        QVERIFY2(QDir(dir.path()).isEmpty(QDir::System | QDir::Files), "sockets left behind");
    }

    void aDeadInstanceIsSkippedAndCleanedUp()
    {
        QTemporaryDir dir;
        Peer crashed(dir.path());
        QVERIFY(crashed.waitFor(true, false));
        crashed.kill(); // its socket file stays behind
        QCOMPARE(QDir(dir.path()).entryList(QDir::System | QDir::Files).size(), 1);

        Peer next(dir.path());
        QVERIFY(next.waitFor(true, false));
        // Waits out a whole probe, so that a late change of state would show in last().
        QTest::qWait(app::InstanceGuard::PROBE_MS);
        QCOMPARE(next.last(), QStringLiteral("state active=1 duplicate=0"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::System | QDir::Files).size(), 1);
    }

    void garbageOnTheSocketIsIgnored()
    {
        QTemporaryDir dir;
        app::InstanceGuard guard(dir.path());
        guard.start();
        const QString path = QDir(dir.path()).filePath(guard.instanceId());
        // In order: no JSON, no id, the guard's own id, an unknown type, and a long run of bytes
        // without a newline.
        for (const QByteArray &junk : { QByteArray("not json\n"), QByteArray("{\"type\":\"takeover\"}\n"),
                 QByteArray("{\"type\":\"takeover\",\"id\":\"") + guard.instanceId().toUtf8() + "\"}\n",
                 QByteArray("{\"type\":\"explode\",\"id\":\"x-abcdef\"}\n"), QByteArray(100000, 'x') }) {
            QLocalSocket socket;
            socket.connectToServer(path);
            QVERIFY(socket.waitForConnected(1000));
            socket.write(junk);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        // Gives the guard time and a running event loop to take in what was written.
        QTest::qWait(100);
        QVERIFY(guard.active());
        QVERIFY(!guard.isDuplicate());

        // A well-formed takeover from another instance does count.
        QSignalSpy changed(&guard, &app::InstanceGuard::changed);
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(1000));
        // The id has the usual form; its time part, lx1, is 21*1296 + 33*36 + 1 = 28405 ms after
        // the epoch, so even a much older id takes over.
        socket.write("{\"type\":\"takeover\",\"id\":\"lx1-abcdef\"}\n");
        socket.flush();
        QVERIFY(changed.wait(2000));
        QVERIFY(guard.isDuplicate());
    }
};

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
