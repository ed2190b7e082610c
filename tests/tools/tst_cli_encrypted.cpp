// Two driver processes talk in an encrypted room: each reads the other's message in clear, the
// homeserver holds only ciphertext, and a later member without the keys sees the messages locked.
#include "CliHarness.h"
#include "support/FakeHomeserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::Cli;
using quillo::test::bodies;
using quillo::test::writeToken;
using quillo::test::FakeReply;

class TestCliEncrypted : public QObject
{
    Q_OBJECT
private slots:
    void talkInEncryptedRoom()
    {
        FakeHomeserver hs;
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        QTemporaryDir dir;
        const FakeAccount alice = hs.createUser("alice"), bob = hs.createUser("bob"), carol = hs.createUser("carol");
        // Alice's store key goes to the credential store, Bob's and Carol's to key files.
        Cli a{dir.filePath("a.tok"), dir.filePath("a"), {}};
        Cli b{dir.filePath("b.tok"), dir.filePath("b"), dir.filePath("b.key")};
        Cli c{dir.filePath("c.tok"), dir.filePath("c"), dir.filePath("c.key")};
        QVERIFY(writeToken(a.tokenFile, hs.baseUrl(), alice));
        QVERIFY(writeToken(b.tokenFile, hs.baseUrl(), bob));
        QVERIFY(writeToken(c.tokenFile, hs.baseUrl(), carol));

        // The key file is created owner-only and its key never shows up in the output.
        QString errors;
        QCOMPARE(b.run({"whoami"}, nullptr, &errors).trimmed(), bob.userId);
        QFile keyFile(b.keyFile);
        QVERIFY(keyFile.exists());
        QCOMPARE(keyFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        const QByteArray key = keyFile.readAll().trimmed();
        keyFile.close();
        QVERIFY(!key.isEmpty());
        QVERIFY(!errors.toUtf8().contains(key));
        // A key file others can read is refused.
        QVERIFY(QFile::setPermissions(b.keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        int code = 0;
        b.run({"whoami"}, &code);
        QCOMPARE(code, 1);
        QVERIFY(QFile::setPermissions(b.keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // Bob follows before the room exists.
        QProcess follow;
        follow.start(QUILLO_CLI_PATH, QStringList{"follow"} + b.base() + QStringList{"--auto-join"});
        QVERIFY(follow.waitForStarted());
        QString seen;
        auto waitFor = [&](const QString &text, int ms = 30000) {
            return QTest::qWaitFor([&] {
                seen += QString::fromUtf8(follow.readAllStandardOutput());
                return seen.contains(text);
            }, ms);
        };
        QVERIFY(waitFor("READY"));

        const QString room = a.run({"create", "Secret", bob.userId, "--encrypted"}).trimmed();
        QVERIFY(room.startsWith('!'));
        QVERIFY(waitFor("ROOM\t" + room + "\tjoin"));
        QVERIFY(!a.run({"send", room, "hello bob"}).trimmed().isEmpty());
        QVERIFY2(waitFor("\thello bob\n"), qPrintable(seen));
        follow.kill();
        follow.waitForFinished();

        QVERIFY(!b.run({"send", room, "hello alice"}).trimmed().isEmpty());
        const QStringList both{"hello bob", "hello alice"};
        QCOMPARE(bodies(a.run({"messages", room, "10"})), both);
        QCOMPARE(bodies(b.run({"messages", room, "10"})), both);

        // What the homeserver stored is ciphertext only.
        const FakeReply raw = hs.request("GET", "/_matrix/client/v3/rooms/" + QUrl::toPercentEncoding(room)
                                                    + "/messages?dir=b&limit=100", alice.accessToken);
        QCOMPARE(raw.status, 200);
        int encrypted = 0;
        for (const QJsonValue v : raw.body.value("chunk").toArray()) {
            const QString type = v.toObject().value("type").toString();
            QVERIFY2(type != "m.room.message", "a message was stored in clear");
            encrypted += type == "m.room.encrypted";
        }
        QCOMPARE(encrypted, 2);
        const QByteArray stored = QJsonDocument(raw.body).toJson(QJsonDocument::Compact);
        QVERIFY(!stored.contains("hello bob") && !stored.contains("hello alice"));

        // Carol joins later: she was never given the keys, so she sees both messages locked.
        QCOMPARE(a.run({"invite", room, carol.userId}, &code), QString());
        QCOMPARE(code, 0);
        QCOMPARE(c.run({"join", room}).trimmed(), room);
        const QStringList locked = bodies(c.run({"messages", room, "10"}));
        QCOMPARE(locked.size(), 2);
        for (const QString &body : locked) {
            QVERIFY(!body.isEmpty());
            QVERIFY(!both.contains(body));
        }
    }
};

QTEST_MAIN(TestCliEncrypted)
#include "tst_cli_encrypted.moc"
