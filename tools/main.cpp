// quillo-cli: drives the chat client from the command line, speaking only the standard
// client-server API, so it works against any homeserver.
#include "Cli.h"
#include "CliCommands.h"
#include "core/HeapTuning.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

// Turns the command line into a `CliOptions`, hands it to a `Cli` and runs the event loop.
// Everything up to the `Cli` is synchronous, including the wait for a password; the command itself
// starts only inside the loop.
int main(int argc, char **argv)
{
    // Called ahead of everything else in `main`, so the application object and all that follows
    // allocate after the tuning.
    quillo::core::tuneHeapForSync();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillo-cli"));

    QCommandLineParser p;
    // Only the commands named in this text are described by hand. A new command added through a
    // registration appears in the help by itself, but a change to one of these has to be made here
    // as well.
    QString description = QStringLiteral(
        "Commands:\n"
        "  login                      sign in; prints user id and device id\n"
        "  whoami                     prints the user id of the session\n"
        "  rooms                      lists rooms: id, membership, name, unread, highlights\n"
        "  create NAME [USER...]      creates a private room, inviting users; prints its id\n"
        "                             (--encrypted: the room is end-to-end encrypted)\n"
        "  invite ROOM USER           invites a user\n"
        "  join ROOM                  joins a room by id or alias\n"
        "  send ROOM TEXT...          sends a text message; prints its event id\n"
        "  messages ROOM [N]          prints the last N messages (default 20)\n"
        "  follow                     prints messages as they arrive, until stopped\n"
        "                             (--accept-verification: answers emoji verification requests)\n"
        "  logout                     signs this device out");
    // Each registered command brings its own usage line, so it needs no entry above. The text must
    // be complete before it is given to the parser below.
    for (const quillo::tools::CliCommand &c : quillo::tools::cliCommands())
        description += QStringLiteral("\n  ") + c.usage;
    p.setApplicationDescription(description);
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("what to do"));
    const QCommandLineOption hs(QStringLiteral("homeserver"), QStringLiteral("Homeserver address."), QStringLiteral("url"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name or id to sign in as."), QStringLiteral("name"));
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"), QStringLiteral("Read the password from the first line of standard input."));
    const QCommandLineOption tokenFile(QStringLiteral("token-file"),
                                       QStringLiteral("Use the session saved in this file (must be readable by you alone)."), QStringLiteral("file"));
    const QCommandLineOption saveToken(QStringLiteral("save-token"),
                                       QStringLiteral("After signing in, save the session to this file (created readable by you alone)."), QStringLiteral("file"));
    const QCommandLineOption keyFile(QStringLiteral("key-file"),
                                     QStringLiteral("Keep the key of the encryption store in this file instead of the system's "
                                                    "credential store (created readable by you alone; refused when others can read it)."),
                                     QStringLiteral("file"));
    const QCommandLineOption encrypted(QStringLiteral("encrypted"), QStringLiteral("With create: encrypt the room."));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder of the sync cache."), QStringLiteral("dir"));
    const QCommandLineOption autoJoin(QStringLiteral("auto-join"), QStringLiteral("With follow: accept invitations."));
    const QCommandLineOption confirmSas(QStringLiteral("confirm-sas"),
                                        QStringLiteral("With verification: take the emoji as matching without asking."));
    const QCommandLineOption acceptVerification(QStringLiteral("accept-verification"),
                                                QStringLiteral("With follow: accept verification requests."));
    // The last argument is the default, so `value(timeout)` gives "60" when the option is absent.
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Give up after this many seconds (0: never)."), QStringLiteral("s"), QStringLiteral("60"));
    // An option left out of this list is unknown to the parser: giving it would be an error, and
    // asking for it would find nothing. The list must therefore be complete before `process`.
    p.addOptions({hs, user, passwordStdin, tokenFile, saveToken, keyFile, encrypted, data, autoJoin, confirmSas,
                  acceptVerification, timeout});
    // Handles `--help` and unknown options by printing and ending the process itself, so the code
    // below sees only a command line that parsed.
    p.process(app);

    const QStringList positional = p.positionalArguments();
    // `showHelp` ends the process with code 2 and does not return, which is why `first()` below
    // can count on at least one argument.
    if (positional.isEmpty()) {
        p.showHelp(2);
    }
    quillo::tools::CliOptions o;
    // The first word is the command and the rest its arguments: `send ROOM hi there` gives the
    // command `send` and the arguments ROOM, hi and there. Options are already taken out, wherever
    // they stood.
    o.command = positional.first();
    o.args = positional.mid(1);
    o.homeserver = p.value(hs);
    o.user = p.value(user);
    o.tokenFile = p.value(tokenFile);
    o.saveTokenFile = p.value(saveToken);
    o.keyFile = p.value(keyFile);
    o.encrypted = p.isSet(encrypted);
    o.autoJoin = p.isSet(autoJoin);
    o.confirmSas = p.isSet(confirmSas);
    o.acceptVerification = p.isSet(acceptVerification);
    // Seconds become milliseconds: the default 60 gives 60000, and 0 stays 0, which the option
    // describes as never giving up.
    o.timeoutMs = p.value(timeout).toInt() * 1000;
    // The generic data location does not contain the application's name, so the folder is appended
    // by hand. A folder given with `--data` is used exactly as it stands.
    o.dataFolder = p.isSet(data) ? p.value(data)
                                 : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quillo-cli");
    // Blocks until a whole line or the end of input arrives, which is possible here because the
    // event loop is not running yet. Without the option the password stays empty and standard
    // input is left untouched.
    if (p.isSet(passwordStdin)) {
        QTextStream in(stdin);
        o.password = in.readLine();
    }
    // Built after the application object and after the last option is filled in. It lives on the
    // stack of `main`, so it exists for as long as the event loop runs and is destroyed before
    // `app`.
    quillo::tools::Cli cli(o);
    // From the event loop: a failure before it runs would otherwise not end the process.
    QTimer::singleShot(0, &cli, &quillo::tools::Cli::run);
    // The exit code of the process is the one with which the event loop is ended.
    return app.exec();
}
