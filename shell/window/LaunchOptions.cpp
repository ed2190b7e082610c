/*
 * Turns the command line into a LaunchOptions. Every option is declared on one parser, the texts
 * are copied out, and then the sign-in pair, the size and the settle time are checked. A size or
 * settle time that fails leaves its field at the default and puts a message in error, which the
 * caller must test before using the rest.
 */
#include "shell/window/LaunchOptions.h"

#include <QCommandLineParser>

namespace quillo::shell {

LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
        QStringLiteral("Render the window to a PNG and quit."), QStringLiteral("file"));
    const QCommandLineOption settle(QStringLiteral("settle"),
        QStringLiteral("Milliseconds to wait after the first frame."), QStringLiteral("ms"));
    const QCommandLineOption route(QStringLiteral("route"),
        QStringLiteral("Open on this route (login, home, settings)."), QStringLiteral("name"));
    const QCommandLineOption skin(
        QStringLiteral("skin"), QStringLiteral("Use this skin."), QStringLiteral("skin"));
    const QCommandLineOption theme(
        QStringLiteral("theme"), QStringLiteral("Use this theme (light, dark)."), QStringLiteral("theme"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
        QStringLiteral("Keep stored data in this folder."), QStringLiteral("dir"));
    const QCommandLineOption size(
        QStringLiteral("size"), QStringLiteral("Open the window at this size."), QStringLiteral("WxH"));
    const QCommandLineOption signIn(QStringLiteral("sign-in"),
        QStringLiteral("Sign in to this homeserver at start; the password is read from standard input."),
        QStringLiteral("homeserver"));
    const QCommandLineOption user(QStringLiteral("user"),
        QStringLiteral("The user who signs in with --sign-in."), QStringLiteral("name"));
    const QCommandLineOption secretsInMemory(QStringLiteral("secrets-in-memory"),
        QStringLiteral("Keep session tokens and keys in memory for this run only."));
    parser.addOptions(
        { screenshot, settle, route, skin, theme, dataDir, size, signIn, user, secretsInMemory });

    // Starts from the defaults in the header. The parser answers an empty text for an option that
    // is not given, while settleMs and windowSize are replaced only by a value that passes.
    LaunchOptions options;
    // process() would exit for --help and --version, which is what a person asking wants.
    parser.process(arguments);
    options.screenshotPath = parser.value(screenshot);
    options.route = parser.value(route);
    options.skin = parser.value(skin);
    options.theme = parser.value(theme);
    options.dataDir = parser.value(dataDir);
    // Trimmed first, so that a server made only of spaces counts as not given in the check below.
    options.signInServer = parser.value(signIn).trimmed();
    options.signInUser = parser.value(user).trimmed();
    options.secretsInMemory = parser.isSet(secretsInMemory);
    // True when exactly one of the two is given; both or neither is fine.
    if (options.signInServer.isEmpty() != options.signInUser.isEmpty())
        options.error = QStringLiteral("--sign-in and --user go together");
    if (parser.isSet(size)) {
        // 1280x800 splits into two parts and is parsed. 1280 gives one part and 1280x800x2 three,
        // so no number is parsed, both flags stay false and the size is refused. A capital X does
        // not split either.
        const QStringList parts = parser.value(size).split(u'x');
        bool okWidth = false, okHeight = false;
        const int width = parts.size() == 2 ? parts[0].toInt(&okWidth) : 0;
        const int height = parts.size() == 2 ? parts[1].toInt(&okHeight) : 0;
        // The bounds are inclusive: 760x560 and 10000x10000 are both accepted.
        if (!okWidth || !okHeight || width < minimumWidth || height < minimumHeight || width > 10000
            || height > 10000)
            options.error = QStringLiteral("--size wants WIDTHxHEIGHT, at least %1x%2")
                                .arg(minimumWidth)
                                .arg(minimumHeight);
        else
            options.windowSize = QSize(width, height);
    }
    // Each later check overwrites error, so with several mistakes the last one found is reported.
    if (parser.isSet(settle)) {
        bool ok = false;
        const int ms = parser.value(settle).toInt(&ok);
        // 0 is allowed and adds no wait after the first frame.
        if (!ok || ms < 0 || ms > 60000)
            options.error = QStringLiteral("--settle wants milliseconds from 0 to 60000");
        else
            options.settleMs = ms;
    }
    return options;
}

} // namespace quillo::shell
