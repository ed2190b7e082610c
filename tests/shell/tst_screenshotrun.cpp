/*
 * Starts the built chat program as a child process with a throwaway environment and judges it by
 * its exit code, its error output, the picture it writes and the storage file it leaves behind.
 * Every test goes through run(), which blocks until the program ends, so the files are read only
 * after the program has finished with them. The sign-in tests also start a fake homeserver and
 * pass its address on the command line, with the password, if any, on standard input.
 */
#include "core/LocalStorage.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the real program the way scripts/screenshot does.
class TestScreenshotRun : public QObject {
    Q_OBJECT
private slots:
    void picturesTheWindow_data();
    void picturesTheWindow();
    void refusesABadCommandLine();
    void picturesASignedInRun();
    void signInFailuresAreNoPicture();

private:
    // Returns the program's exit code, or -1 if it crashed or ran out of time. The error text is
    // replaced on each call, not appended to, so one buffer can serve several runs; after a
    // timeout it is left as it was.
    int run(const QStringList &arguments, const QString &scratch, QByteArray *errors = nullptr,
        const QByteArray &input = {});
};

int TestScreenshotRun::run(
    const QStringList &arguments, const QString &scratch, QByteArray *errors, const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Points at a socket that does not exist, so the program cannot reach the desktop's real
    // session bus. The folders below keep it away from the user's own configuration and cache in
    // the same way.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + scratch + QStringLiteral("/no-bus"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), scratch + QStringLiteral("/cache"));
    // This run checks what the program draws; leaks of the stores are the frame's own tests' matter.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUILLO_CHAT_EXE), arguments);
    // The input is queued and the channel closes once it is written. With empty input the program
    // sees the end of standard input at once instead of waiting for someone to type.
    process.write(input);
    process.closeWriteChannel();
    // Waiting here also drains the output pipes, so a talkative program cannot block on a full
    // one. It runs no event loop for this thread's other objects, so a server used by a test has
    // to answer without one.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // The killed child is waited for, so that the QProcess is not destroyed while it still
        // runs.
        process.waitForFinished();
        return -1;
    }
    if (errors)
        *errors = process.readAllStandardError();
    // The exit code means nothing after a crash. As -1 is non-zero too, the tests that expect a
    // refusal also look for its message in the error output.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestScreenshotRun::picturesTheWindow_data()
{
    QTest::addColumn<QStringList>("options");
    // An empty skin or theme means that the row makes no claim about it and the storage check is
    // skipped.
    QTest::addColumn<QString>("skin");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QSize>("size");
    QTest::newRow("sign-in route") << QStringList { QStringLiteral("--route"), QStringLiteral("login") }
                                   << QString() << QString() << QSize(1200, 800);
    QTest::newRow("skin and theme") << QStringList { QStringLiteral("--skin"), QStringLiteral("crispdark"),
        QStringLiteral("--theme"), QStringLiteral("light") }
                                    << "crispdark"
                                    << "light" << QSize(1200, 800);
    QTest::newRow("narrow window") << QStringList { QStringLiteral("--size"), QStringLiteral("760x900") }
                                   << QString() << QString() << QSize(760, 900);
}

void TestScreenshotRun::picturesTheWindow()
{
    QFETCH(QStringList, options);
    QFETCH(QString, skin);
    QFETCH(QString, theme);
    QFETCH(QSize, size);
    QTemporaryDir scratch;
    const QString shot = scratch.filePath(QStringLiteral("shot.png"));
    const QString data = scratch.filePath(QStringLiteral("data"));
    QByteArray errors;
    // The row's options follow the common ones, so the last row ends in "--size 760x900" and
    // expects a picture 760 wide and 900 high.
    const int code = run(QStringList { QStringLiteral("--screenshot"), shot, QStringLiteral("--data-dir"),
                             data, QStringLiteral("--settle"), QStringLiteral("100") }
            + options,
        scratch.path(), &errors);
    QVERIFY2(code == 0, errors.constData());

    const QImage image(shot);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    // Something is drawn: a picture of one flat colour means the views never appeared.
    const QColor corner = image.pixelColor(0, 0);
    bool varied = false;
    // Looking at every seventh pixel each way is enough to find a view and much quicker than
    // reading all of them: 1200x800 needs at most 172 x 115 = 19780 looks instead of 960000. The
    // search stops at the first pixel that differs from the corner.
    for (int y = 0; y < image.height() && !varied; y += 7) {
        for (int x = 0; x < image.width() && !varied; x += 7)
            varied = image.pixelColor(x, y) != corner;
    }
    QVERIFY(varied);

    // The look asked for is what the program found in its storage.
    quillo::core::LocalStorage storage(data + QStringLiteral("/local-storage.json"));
    if (!skin.isEmpty())
        QCOMPARE(storage.getItem(QStringLiteral("quillo_skin")), skin);
    if (!theme.isEmpty())
        QCOMPARE(storage.getItem(QStringLiteral("quillo.theme")), theme);
}

void TestScreenshotRun::refusesABadCommandLine()
{
    QTemporaryDir scratch;
    const QString shot = scratch.filePath(QStringLiteral("shot.png"));
    QByteArray errors;
    // "soon" is not a number, so the program has to refuse, name the option at fault and leave no
    // picture.
    QVERIFY(run({ QStringLiteral("--screenshot"), shot, QStringLiteral("--settle"), QStringLiteral("soon") },
                scratch.path(), &errors)
        != 0);
    QVERIFY(errors.contains("--settle"));
    QVERIFY(!QFile::exists(shot));
    // The options are well formed this time, but no folder can be made under /proc, so the failure
    // comes from saving the picture.
    QVERIFY(run({ QStringLiteral("--screenshot"), QStringLiteral("/proc/no-such-place/shot.png"),
                    QStringLiteral("--data-dir"), scratch.filePath(QStringLiteral("data")) },
                scratch.path(), &errors)
        != 0);
    QVERIFY(errors.contains("no picture"));
}

// The route scripts/screenshot --demo takes: the password on standard input, the tokens in
// memory, a picture once signed in.
void TestScreenshotRun::picturesASignedInRun()
{
    const QByteArray password = "screenshot-run-password";
    // Set before the server starts, so that it is there when the demo account is made. It stays
    // set in this process for the tests that follow.
    qputenv("FAKEHS_DEMO_PASSWORD", password);
    quillo::test::FakeHomeserver hs;
    QVERIFY2(hs.start(quillo::test::kSlowMs, { QStringLiteral("--demo") }), qPrintable(hs.errorString()));
    QTemporaryDir scratch;
    const QString shot = scratch.filePath(QStringLiteral("shot.png"));
    const QString data = scratch.filePath(QStringLiteral("data"));
    QByteArray errors;
    // The newline ends the password line, as if it had been typed.
    const int code = run({ QStringLiteral("--screenshot"), shot, QStringLiteral("--data-dir"), data,
                             QStringLiteral("--settle"), QStringLiteral("100"), QStringLiteral("--sign-in"),
                             hs.baseUrl().toString(), QStringLiteral("--user"), QStringLiteral("demo"),
                             QStringLiteral("--secrets-in-memory") },
        scratch.path(), &errors, password + '\n');
    QVERIFY2(code == 0, errors.constData());
    QVERIFY(!QImage(shot).isNull());
    QVERIFY(!errors.contains(password));

    quillo::core::LocalStorage storage(data + QStringLiteral("/local-storage.json"));
    const QString sessions = storage.getItem(QStringLiteral("quillo.sessions"));
    QVERIFY2(sessions.contains(hs.userId(QStringLiteral("demo"))), qPrintable(sessions));
    // The raw file is searched rather than single keys, so a token stored under an unexpected key
    // is found as well.
    QFile file(storage.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("syt_")); // no token in the storage file
    const quillo::test::FakeReply user
        = hs.control("GET", QStringLiteral("/users/") + hs.userId(QStringLiteral("demo")));
    // The server's own record shows how often the program signed in: a second login during the run
    // would have left two devices.
    QCOMPARE(user.body.value(QStringLiteral("devices")).toObject().size(), 1);
}

void TestScreenshotRun::signInFailuresAreNoPicture()
{
    quillo::test::FakeHomeserver hs;
    QVERIFY2(hs.start(quillo::test::kSlowMs, { QStringLiteral("--demo") }), qPrintable(hs.errorString()));
    QTemporaryDir scratch;
    const QString shot = scratch.filePath(QStringLiteral("shot.png"));
    // The same arguments serve two runs: one with nothing on standard input, one with a password
    // the server rejects. Both name the same picture, so one check at the end covers them.
    const QStringList arguments { QStringLiteral("--screenshot"), shot, QStringLiteral("--data-dir"),
        scratch.filePath(QStringLiteral("data")), QStringLiteral("--sign-in"), hs.baseUrl().toString(),
        QStringLiteral("--user"), QStringLiteral("demo"), QStringLiteral("--secrets-in-memory") };
    QByteArray errors;
    QVERIFY(run(arguments, scratch.path(), &errors) != 0);
    QVERIFY2(errors.contains("standard input"), errors.constData());
    QVERIFY(run(arguments, scratch.path(), &errors, "wrong-password\n") != 0);
    QVERIFY2(errors.contains("M_FORBIDDEN"), errors.constData());
    QVERIFY(!errors.contains("wrong-password"));
    QVERIFY(!QFile::exists(shot));
    // A homeserver without a user is refused, and the message has to name the missing option.
    QVERIFY(run({ QStringLiteral("--sign-in"), hs.baseUrl().toString() }, scratch.path(), &errors) != 0);
    QVERIFY(errors.contains("--user"));
}

QTEST_GUILESS_MAIN(TestScreenshotRun)
#include "tst_screenshotrun.moc"
