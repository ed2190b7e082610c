#pragma once

// Runs quillo-cli as one user against the fake homeserver; shared by the driver tests.
#include "support/FakeHomeserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QUrl>

namespace quillo::test {

struct Cli
{
    QString tokenFile;
    QString dataDir;
    QString keyFile; // empty: the credential store keeps the crypto store's key

    QStringList base() const
    {
        QStringList b{"--token-file", tokenFile, "--data", dataDir, "--timeout", "90"};
        if (!keyFile.isEmpty())
            b << "--key-file" << keyFile;
        return b;
    }

    // Runs one command to its end, with `input` on its standard input; answers its standard output.
    QString run(const QStringList &args, int *exitCode = nullptr, QString *errors = nullptr,
                const QByteArray &input = {}) const
    {
        QProcess p;
        p.start(QUILLO_CLI_PATH, QStringList{args.first()} + base() + args.mid(1));
        if (p.waitForStarted() && !input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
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

// A long-running driver command (follow, verify...), its output read as it goes.
struct CliProcess
{
    QProcess process;
    QString seen;

    // `input` reaches the pipe before this returns: a blocking call after it would starve it.
    bool start(const Cli &cli, const QString &command, const QStringList &extra, const QByteArray &input = {})
    {
        process.start(QUILLO_CLI_PATH, QStringList{command} + cli.base() + extra);
        if (!process.waitForStarted())
            return false;
        return input.isEmpty() || (process.write(input) == input.size() && process.waitForBytesWritten());
    }
    bool waitFor(const QString &text, int ms = 90000)
    {
        return QTest::qWaitFor([&] {
            seen += QString::fromUtf8(process.readAllStandardOutput());
            return seen.contains(text);
        }, ms);
    }
    // The first output line that starts with `prefix` ("" when none).
    QString line(const QString &prefix) const
    {
        for (const QString &l : seen.split('\n'))
            if (l.startsWith(prefix))
                return l;
        return {};
    }
    ~CliProcess()
    {
        process.kill();
        process.waitForFinished();
    }
};

inline bool writeToken(const QString &path, const QUrl &hs, const FakeAccount &a)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(QJsonObject{{"homeserver", hs.toString()},
                                      {"user_id", a.userId},
                                      {"device_id", a.deviceId},
                                      {"access_token", a.accessToken}})
                .toJson());
    return true;
}

// Bodies of the MSG lines, in order.
inline QStringList bodies(const QString &out)
{
    QStringList b;
    for (const QString &line : out.split('\n'))
        if (line.startsWith("MSG\t"))
            b << line.section('\t', 4);
    return b;
}

} // namespace quillo::test
