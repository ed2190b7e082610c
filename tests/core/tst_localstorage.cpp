/*
 * Checks a string store that keeps its items in one JSON file and may be open in several instances
 * or processes at once. The tests write through one LocalStorage and read through another on the
 * same path, so that what reached the file is checked and not only what is in memory. Others
 * damage the file or use a path that cannot be written. For the concurrent case the program starts
 * itself twice: main() sends those copies to runWriter(), and a go file releases them together.
 */
#include "core/LocalStorage.h"
#include "support/TempStorage.h"
#include "support/Waits.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtTest>

using quillo::core::LocalStorage;

namespace {

// Each writer sets keys 0 to 149 and removes its seed key after number 75, so the removal falls
// among the other process's writes.
constexpr int kKeysPerWriter = 150;
const char *const kWriterMode = "--writer";

// Child and parent both build names here, for example "a.0", so the parent looks up exactly what
// the child wrote.
QString key(const QString &prefix, int i)
{
    return QStringLiteral("%1.%2").arg(prefix).arg(i);
}

// Child mode: `--writer FILE PREFIX GOFILE`. Loads the storage, waits for the go file so that
// both writers start together from the same stale copy, then writes its own keys one by one;
// half-way through it removes "seed.<prefix>".
int runWriter(const QStringList &args)
{
    // Five arguments: the program, the mode, the file, the prefix and the go file. The exit codes
    // differ, 2 for a bad call and 3 for a go file that never came, and the parent expects 0.
    if (args.size() < 5)
        return 2;
    const QString path = args.at(2), prefix = args.at(3), go = args.at(4);
    LocalStorage store(path);
    QDeadlineTimer deadline(quillo::test::kSlowMs);
    while (!QFile::exists(go)) {
        // Without the deadline a child would wait for ever if the parent failed before creating
        // the go file.
        if (deadline.hasExpired())
            return 3;
        QThread::msleep(5);
    }
    for (int i = 0; i < kKeysPerWriter; ++i) {
        store.setItem(key(prefix, i), QStringLiteral("v%1").arg(i));
        if (i == kKeysPerWriter / 2)
            store.removeItem(QStringLiteral("seed.") + prefix);
    }
    return 0;
}

} // namespace

class TestLocalStorage : public QObject {
    Q_OBJECT
private slots:
    void persistsAcrossInstances()
    {
        quillo::test::TempHome home;
        const QString path = home.file(QStringLiteral("store.json"));
        {
            // The inner scope destroys this instance before the file is opened again.
            LocalStorage store(path);
            store.setItem(QStringLiteral("quillo.theme"), QStringLiteral("dark"));
            store.setItem(QStringLiteral("quillo.scale"), QStringLiteral("1.15"));
            store.removeItem(QStringLiteral("quillo.scale"));
        }
        LocalStorage again(path);
        QCOMPARE(again.getItem(QStringLiteral("quillo.theme")), QStringLiteral("dark"));
        QVERIFY(!again.contains(QStringLiteral("quillo.scale")));
        // A missing key gives a null string, which is distinct from a stored empty one.
        QVERIFY(again.getItem(QStringLiteral("missing")).isNull());
        // The format other versions read: one flat JSON object of strings.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares the exact bytes: compact JSON, no newline at the end and no trace of the
        // removed key.
        QCOMPARE(file.readAll(), QByteArray(R"({"quillo.theme":"dark"})"));
    }

    void damagedFileCountsAsEmptyAndIsReplaced()
    {
        quillo::test::TempHome home;
        const QString path = home.file(QStringLiteral("store.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{not json");
        f.close();
        LocalStorage store(path);
        // Damage at load must neither fail nor leave half-read items. The next write then replaces
        // the file with valid JSON.
        QVERIFY(store.keys().isEmpty());
        store.setItem(QStringLiteral("k"), QStringLiteral("v"));
        LocalStorage again(path);
        QCOMPARE(again.getItem(QStringLiteral("k")), QStringLiteral("v"));
    }

    void damagedFileLaterKeepsWhatWasKnown()
    {
        quillo::test::TempHome home;
        const QString path = home.file(QStringLiteral("store.json"));
        LocalStorage store(path);
        store.setItem(QStringLiteral("a"), QStringLiteral("1"));
        QFile f(path);
        // Overwrites the file behind the store's back with JSON that is cut off in the middle of a
        // value.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{\"a\": tru");
        f.close();
        QCOMPARE(store.getItem(QStringLiteral("a")), QStringLiteral("1"));
        // This write has to put "a" back from memory along with "b". Starting from the unreadable
        // file as if it were empty would lose "a".
        store.setItem(QStringLiteral("b"), QStringLiteral("2"));
        LocalStorage again(path);
        QCOMPARE(again.getItem(QStringLiteral("a")), QStringLiteral("1"));
        QCOMPARE(again.getItem(QStringLiteral("b")), QStringLiteral("2"));
    }

    void unwritableLocationKeepsValuesInMemory()
    {
        // On Linux /proc accepts no new folders, even from root, so saving here fails whoever runs
        // the test.
        LocalStorage store(QStringLiteral("/proc/quillo-not-writable/store.json"));
        store.setItem(QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(store.getItem(QStringLiteral("k")), QStringLiteral("v"));
        store.setItem(QStringLiteral("k2"), QStringLiteral("v2"));
        // The second failed save must not discard the first value either.
        QCOMPARE(store.keys().size(), 2);
    }

    // Two copies of the program, each with its own memory of the file.
    void copiesKeepEachOthersWrites()
    {
        quillo::test::TempHome home;
        const QString path = home.file(QStringLiteral("store.json"));
        LocalStorage first(path);
        LocalStorage second(path);
        first.setItem(QStringLiteral("quillo.sessions"), QStringLiteral("[1]"));
        // The second copy was loaded before "quillo.sessions" existed, so it has to merge with the
        // file instead of writing out only what it remembers.
        second.setItem(QStringLiteral("quillo.scale"), QStringLiteral("1.1"));
        // Each sees the other's key on its next read.
        QCOMPARE(second.getItem(QStringLiteral("quillo.sessions")), QStringLiteral("[1]"));
        QCOMPARE(first.getItem(QStringLiteral("quillo.scale")), QStringLiteral("1.1"));

        // A removal in one is not undone by the other's next write.
        first.removeItem(QStringLiteral("quillo.sessions"));
        // The second copy has read "quillo.sessions" above and may still remember it. Writing that
        // memory back would revive the removed key.
        second.setItem(QStringLiteral("quillo.theme"), QStringLiteral("light"));
        QVERIFY(!second.contains(QStringLiteral("quillo.sessions")));
        // Setting the value the other copy last saw still writes after a removal elsewhere.
        second.setItem(QStringLiteral("quillo.scale"), QStringLiteral("1.1"));
        first.removeItem(QStringLiteral("quillo.scale"));
        second.setItem(QStringLiteral("quillo.scale"), QStringLiteral("1.1"));

        const LocalStorage fresh(path);
        // The two keys left are theme and scale.
        QCOMPARE(fresh.keys().size(), 2);
        QVERIFY(!fresh.contains(QStringLiteral("quillo.sessions")));
        QCOMPARE(fresh.getItem(QStringLiteral("quillo.theme")), QStringLiteral("light"));
        QCOMPARE(fresh.getItem(QStringLiteral("quillo.scale")), QStringLiteral("1.1"));
    }

    void concurrentProcessesLoseNoKey()
    {
        quillo::test::TempHome home;
        const QString path = home.file(QStringLiteral("store.json"));
        const QString go = home.file(QStringLiteral("go"));
        LocalStorage here(path);
        // Each writer removes the seed that carries its prefix. No one touches "seed.kept", so it
        // shows whether old items survive.
        here.setItem(QStringLiteral("seed.a"), QStringLiteral("x"));
        here.setItem(QStringLiteral("seed.b"), QStringLiteral("x"));
        here.setItem(QStringLiteral("seed.kept"), QStringLiteral("x"));

        QProcess writers[2];
        const QString prefixes[2] = { QStringLiteral("a"), QStringLiteral("b") };
        for (int w = 0; w < 2; ++w) {
            // Passes the children's output through to the test's own, so their messages can be
            // seen when something fails.
            writers[w].setProcessChannelMode(QProcess::ForwardedChannels);
            writers[w].start(QCoreApplication::applicationFilePath(),
                { QString::fromLatin1(kWriterMode), path, prefixes[w], go });
            QVERIFY2(writers[w].waitForStarted(quillo::test::kSlowMs), qPrintable(writers[w].errorString()));
        }
        // Created only after both processes have started. The file stays empty, as its existence
        // is the signal.
        QFile goFile(go);
        QVERIFY(goFile.open(QIODevice::WriteOnly));
        goFile.close();
        for (QProcess &writer : writers) {
            // Two minutes, since the two children make 300 separate writes to the same file.
            QVERIFY(writer.waitForFinished(120000));
            QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer.exitCode(), 0);
        }

        // This copy sees the children's writes without being told.
        for (const QString &prefix : prefixes) {
            for (int i = 0; i < kKeysPerWriter; ++i)
                QCOMPARE(here.getItem(key(prefix, i)), QStringLiteral("v%1").arg(i));
            QVERIFY2(!here.contains(QStringLiteral("seed.") + prefix), qPrintable(prefix));
        }
        QCOMPARE(here.getItem(QStringLiteral("seed.kept")), QStringLiteral("x"));
        // 2 * 150 written keys plus "seed.kept" make 301. A higher count would mean that a removed
        // seed came back.
        QCOMPARE(here.keys().size(), 2 * kKeysPerWriter + 1);
        // A lock file left behind would mean that a writer did not release it.
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Tested before QTest::qExec() sees the arguments, because Qt Test would reject "--writer" as
    // an unknown option.
    if (argc > 1 && qstrcmp(argv[1], kWriterMode) == 0)
        return runWriter(app.arguments());
    TestLocalStorage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localstorage.moc"
