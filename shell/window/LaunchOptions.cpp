#include "shell/window/LaunchOptions.h"

#include <QCommandLineParser>

namespace quillo::shell {

LaunchOptions LaunchOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Render the window to a PNG and quit."), QStringLiteral("file"));
    const QCommandLineOption settle(QStringLiteral("settle"), QStringLiteral("Milliseconds to wait after the first frame."), QStringLiteral("ms"));
    const QCommandLineOption route(QStringLiteral("route"), QStringLiteral("Open on this route (login, home, settings)."), QStringLiteral("name"));
    const QCommandLineOption skin(QStringLiteral("skin"), QStringLiteral("Use this skin."), QStringLiteral("skin"));
    const QCommandLineOption theme(QStringLiteral("theme"), QStringLiteral("Use this theme (light, dark)."), QStringLiteral("theme"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Keep stored data in this folder."), QStringLiteral("dir"));
    parser.addOptions({screenshot, settle, route, skin, theme, dataDir});

    LaunchOptions options;
    // process() would exit for --help and --version, which is what a person asking wants.
    parser.process(arguments);
    options.screenshotPath = parser.value(screenshot);
    options.route = parser.value(route);
    options.skin = parser.value(skin);
    options.theme = parser.value(theme);
    options.dataDir = parser.value(dataDir);
    if (parser.isSet(settle)) {
        bool ok = false;
        const int ms = parser.value(settle).toInt(&ok);
        if (!ok || ms < 0 || ms > 60000)
            options.error = QStringLiteral("--settle wants milliseconds from 0 to 60000");
        else
            options.settleMs = ms;
    }
    return options;
}

} // namespace quillo::shell
