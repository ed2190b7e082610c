#pragma once

#include "Cli.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariant>

#include <functional>

namespace quillo::tools {

// What a command of the driver gets: the running chat client, the options, the output, and the
// two ways to end the run. `owner` guards callbacks (it lives until the process ends).
struct CliContext
{
    client::ChatClient &chat;
    const CliOptions &options;
    QTextStream &out;
    QObject *owner;
    std::function<void(int code)> finish;
    std::function<void(const QString &message)> fail;
    // Hands every verification record the chat client reports to `watcher` from now on.
    std::function<void(std::function<void(const QVariant &)> watcher)> watchVerifications;

    matrix::Client &client() const { return *chat.client(); }
};

// A command beyond the built-in ones. Files under tools/ register theirs with a static
// CliCommandRegistration, so each area keeps its commands to itself.
struct CliCommand
{
    QString name;
    int minArgs = 0;
    bool needsSync = true;   // false: runs before the first sync answer arrives
    QString usage;           // "NAME ARGS    what it does", shown by --help
    std::function<void(CliContext &, const QStringList &args)> run;
};

QList<CliCommand> &cliCommands();
const CliCommand *findCliCommand(const QString &name);

struct CliCommandRegistration
{
    explicit CliCommandRegistration(CliCommand command) { cliCommands().append(std::move(command)); }
};

// One line per item: tabs and line breaks inside values would break the columns.
QString cliField(QString s);

} // namespace quillo::tools
