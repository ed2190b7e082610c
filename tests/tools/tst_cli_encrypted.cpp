// Two driver processes talk in an encrypted room: each reads the other's message in clear, the
// homeserver holds only ciphertext, and a later member without the keys sees the messages locked.
#include "support/FakeHomeserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using quillo::test::FakeAccount;
using quillo::test::FakeHomeserver;
using quillo::test::FakeReply;

namespace {

struct Cli
{
    QString tokenFile;
    QString dataDir;
    QString keyFile; // empty: the credential store keeps the key

    QStringList base() const
    {
        QStringList b{"--token-file", tokenFile, "--data", dataDir, "--timeout", "90"};
        if (!keyFile.isEmpty())
            b << "--key-file" << keyFile;
        return b;
    }

    QString run(const QStringList &args, int *exitCode = nullptr, QString *errors = nullptr) const
    {
        QProcess p;
        p.start(QUILLO_CLI_PATH, QStringList{args.first()} + base() + args.mid(1));
        if (!p.waitForFinished(120000))
            p.kill();
        if (exitCode)
            *exitCode = p.exitCode();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (errors)
            *errors = err;
        if (p.exitCode() != 0)
            qWarning("quillo-cli %s failed: %s", qPrintable(args.join(' ')), qPrintable(err));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

bool writeToken(const QString &path, const QUrl &hs, const FakeAccount &a)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(QJsonObject{{"homeserver", hs.toString()}, {"user_id", a.userId}, {"device_id", a.deviceId},
                                      {"access_token", a.accessToken}}).toJson());
    return true;
}

QStringList bodies(const QString &out)
{
    QStringList b;
    for (const QString &line : out.split('\n'))
        if (line.startsWith("MSG\t"))
            b << line.section('\t', 4);
    return b;
}

} // namespace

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
