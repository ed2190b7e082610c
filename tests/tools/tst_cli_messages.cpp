// Two driver processes writing messages: say, reply, thread, edit, react, attach and delete as
// the other side's message list shows them.
#include "CliHarness.h"
#include "support/FakeHomeserver.h"

#include <QTemporaryDir>
#include <QTest>

using quillo::test::Cli;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::writeToken;

namespace {

// The MSG lines of `list`, by event id: sender, status, body, edited, reactions, reply, attachment.
QHash<QString, QStringList> listed(const QString &out, QStringList *order = nullptr)
{
    QHash<QString, QStringList> rows;
    for (const QString &line : out.split('\n')) {
        if (!line.startsWith("MSG\t"))
            continue;
        const QStringList f = line.split('\t');
        // With the first two columns cut off, the sender is at 0, the body at 2, the reactions at
        // 4, the reply at 5 and the attachment at 6. value() answers an empty string for a short
        // line where at() would assert. A repeated event id replaces its row here but is appended
        // to the order twice, so comparing the order also finds doubled messages.
        rows.insert(f.value(1), f.mid(2));
        if (order)
            order->append(f.value(1));
    }
    return rows;
}

} // namespace

class TestCliMessages : public QObject {
    Q_OBJECT
private slots:
    void writeAndListAcrossTwoUsers()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QTemporaryDir dir;
        const FakeAccount alice = hs.createUser("alice"), bob = hs.createUser("bob");
        // With an empty key file the harness leaves out --key-file for both users.
        Cli a { dir.filePath("a.tok"), dir.filePath("a"), {} },
            b { dir.filePath("b.tok"), dir.filePath("b"), {} };
        QVERIFY(writeToken(a.tokenFile, hs.baseUrl(), alice));
        QVERIFY(writeToken(b.tokenFile, hs.baseUrl(), bob));
        const QString room = a.run({ "create", "Notes", bob.userId }).trimmed();
        QVERIFY(room.startsWith('!'));
        QCOMPARE(b.run({ "join", room }).trimmed(), room);

        // The text comes as separate arguments, which the driver joins with single spaces, as "hi"
        // and "alice" are listed as "hi alice" below.
        const QString hello = a.run({ "say", room, "hello", "**bob**" }).trimmed();
        QVERIFY(hello.startsWith('$'));
        const QString answer = b.run({ "reply", room, hello, "hi", "alice" }).trimmed();
        QVERIFY(answer.startsWith('$'));
        QVERIFY(!b.run({ "thread", room, hello, "on the side" }).trimmed().isEmpty());
        int code = -1;
        b.run({ "react", room, hello, "👍" }, &code);
        QCOMPARE(code, 0);
        QVERIFY(!a.run({ "edit", room, hello, "hello", "everyone" }).trimmed().isEmpty());

        const QString path = dir.filePath("notes.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("remember the milk\n");
        // Closing flushes the buffered text to disk, which has to happen before another process
        // reads the file.
        f.close();
        const QString file = a.run({ "attach", room, path, "for", "**you**" }).trimmed();
        QVERIFY(file.startsWith('$'));

        QStringList order;
        QHash<QString, QStringList> rows = listed(b.run({ "list", room, "50" }), &order);
        // The thread message and the edit are not entries of their own.
        QCOMPARE(order, (QStringList { hello, answer, file }));
        // The row keeps the id of the first message but shows the text of the edit. The reaction
        // is in the same row, not in one of its own.
        QCOMPARE(
            rows[hello], (QStringList { alice.userId, "-", "hello everyone", "edited", "👍:1*", "", "" }));
        // Body, edited mark and reactions: "-" stands where the edited message has "edited".
        QCOMPARE(rows[answer].mid(2, 3), (QStringList { "hi alice", "-", "" }));
        QCOMPARE(rows[answer].value(5), hello);
        QCOMPARE(rows[file].value(2), "for **you**");
        QCOMPARE(rows[file].value(6), "notes.txt|text/plain|plain");

        // Withdrawing the reaction and deleting the reply show on the other side.
        b.run({ "react", room, hello, "👍" }, &code);
        // The same emoji sent a second time takes the reaction back.
        QCOMPARE(code, 0);
        a.run({ "delete", room, answer }, &code);
        QCOMPARE(code, 0);
        // listed() appends to the order, so the ids of the first listing must go first.
        order.clear();
        rows = listed(a.run({ "list", room, "50" }), &order);
        QCOMPARE(order, (QStringList { hello, file }));
        // operator[] would make an empty row for an unknown id and pass this check too; the order
        // compared above proves the row is there.
        QCOMPARE(rows[hello].value(4), "");
    }
};

QTEST_MAIN(TestCliMessages)
#include "tst_cli_messages.moc"
