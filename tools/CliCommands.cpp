/*
 * Holds the registry of extra commands in a function-local static, so that registrations made
 * during static initialisation find the list already built.
 */
#include "CliCommands.h"

namespace quillo::tools {

QList<CliCommand> &cliCommands()
{
    static QList<CliCommand> commands;
    return commands;
}

const CliCommand *findCliCommand(const QString &name)
{
    for (const CliCommand &c : cliCommands())
        if (c.name == name)
            return &c;
    return nullptr;
}

QString cliField(QString s)
{
    return s.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
}

} // namespace quillo::tools
