// The driver's room commands against the fake homeserver: create a channel, a space and a
// group, find and join from the directory, start a DM once, favourite and mute, and the lists.
#include "CliHarness.h"
#include "support/FakeHomeserver.h"

#include <QTemporaryDir>
#include <QTest>

using quillo::test::Cli;
using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::writeToken;

namespace {

// The lines of one kind, split into their columns.
QList<QStringList> rows(const QString &out, const QString &kind)
{
    QList<QStringList> r;
    for (const QString &line : out.split('\n'))
        if (line.startsWith(kind + '\t'))
            r << line.split('\t');
    return r;
}

} // namespace

class TestCliRooms : public QObject
{
    Q_OBJECT
private slots:
    void roomCommands()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QTemporaryDir dir;
        const FakeAccount alice = hs.createUser("alice"), bob = hs.createUser("bob");
        Cli a{dir.filePath("a.tok"), dir.filePath("a"), dir.filePath("a.key")};
        Cli b{dir.filePath("b.tok"), dir.filePath("b"), dir.filePath("b.key")};
        QVERIFY(writeToken(a.tokenFile, hs.baseUrl(), alice));
        QVERIFY(writeToken(b.tokenFile, hs.baseUrl(), bob));

        const QString lobby = a.run({"create-channel", "public", "Town", "hall"}).trimmed();
        QVERIFY(lobby.startsWith('!'));
        const QString space = a.run({"create-space", "private", "Crew"}).trimmed();
        QVERIFY(space.startsWith('!'));
        const QString group = a.run({"create-group", "name=Trip", bob.userId}).trimmed();
        QVERIFY(group.startsWith('!'));
        int code = 0;
        a.run({"create-channel", "maybe", "x"}, &code);
        QVERIFY(code != 0);

        // Bob finds the public channel and joins it.
        const QList<QStringList> found = rows(b.run({"directory", "town"}), "PUBLIC");
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0][1], lobby);
        QCOMPARE(found[0][2], "Town hall");
        QCOMPARE(found[0][5], "-");
        QCOMPARE(b.run({"join-public", lobby}).trimmed(), lobby);

        // One DM, found again the second time.
        const QString dm = a.run({"dm", bob.userId}).trimmed();
        QVERIFY(dm.startsWith('!'));
        QCOMPARE(a.run({"dm", bob.userId}).trimmed(), dm);
        a.run({"dm", "@ghost:nowhere.example"}, &code);
        QVERIFY(code != 0);

        QCOMPARE(a.run({"favourite", lobby, "on"}, &code), QString());
        QCOMPARE(code, 0);
        a.run({"mute", group, "on"}, &code);
        QCOMPARE(code, 0);

        const QList<QStringList> list = rows(a.run({"list-rooms"}), "ROOM");
        QCOMPARE(list.size(), 3); // the space is not a room of the list
        QHash<QString, QStringList> byId;
        for (const QStringList &r : list)
            byId.insert(r[1], r);
        QCOMPARE(byId[lobby][2], "Town hall");
        QCOMPARE(byId[lobby][7], "2");
        QCOMPARE(byId[lobby][10], "favourite");
        QCOMPARE(byId[group][2], "Trip");
        QCOMPARE(byId[group][9], "encrypted");
        QCOMPARE(byId[dm][3], "direct");
        QCOMPARE(byId[dm][11], bob.userId);
        QCOMPARE(byId[dm][14], "pending");

        const QList<QStringList> spaces = rows(a.run({"list-spaces"}), "SPACE");
        QCOMPARE(spaces.size(), 1);
        QCOMPARE(spaces[0][1], space);
        QCOMPARE(spaces[0][2], "Crew");
        QCOMPARE(spaces[0][4], "manage");
        QCOMPARE(spaces[0][6], "-");
    }
};

QTEST_GUILESS_MAIN(TestCliRooms)
#include "tst_cli_rooms.moc"
