/*
 * Starts the program: reads the command line, picks a data folder, builds storage, host services,
 * QML engine and frame in that order, loads the main window and runs the event loop. A run can
 * also sign in with a password from standard input, save a picture of the window and quit, or do
 * both, the picture then waiting for the sign-in. The parts are locals of main that refer to each
 * other, so the order of declaration is also their lifetime: what is declared later is destroyed
 * first.
 */
#include "app/Bootstrap.h"
#include "app/auth/LaunchSignIn.h"
#include "app/looks/Looks.h"
#include "core/CredentialStore.h"
#include "core/HeapTuning.h"
#include "core/LocalStorage.h"
#include "core/Logging.h"
#include "shell/Identity.h"
#include "shell/assettable/AssetImageProvider.h"
#include "shell/assettable/AssetTable.h"
#include "shell/assettable/Fonts.h"
#include "shell/host/HostServices.h"
#include "shell/window/LaunchOptions.h"
#include "shell/window/Screenshot.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <unistd.h>

// The plugins are linked in statically; these lines refer to them so that the linker keeps them
// and the engine can find their modules.
Q_IMPORT_QML_PLUGIN(Quillo_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_SecurityPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_ConversationPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_SettingsPlugin)

using namespace quillo;

namespace {

// Collects the pictures that can be read and decoded; one that cannot is skipped, so the icon may
// hold fewer than three or none.
QIcon iconFrom(const shell::AssetTable &assets)
{
    QIcon icon;
    for (const auto *key : { u"/favicon-32.png", u"/icon-192.png", u"/logo.png" }) {
        QPixmap pixmap;
        if (const auto bytes = assets.read(QStringView(key)); bytes && pixmap.loadFromData(*bytes))
            icon.addPixmap(pixmap);
    }
    return icon;
}

// "login", "home", "settings" or a route address ("/settings?tab=look").
QString routeAddress(const QString &route)
{
    if (route.isEmpty() || route == QLatin1String("home"))
        return QStringLiteral("/");
    // The name settings becomes /settings, while an address that already starts with a slash
    // passes unchanged, query included.
    return route.startsWith(u'/') ? route : u'/' + route;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "quillo-chat: %s\n", qPrintable(message));
    return 1;
}

// The first line of standard input, for --sign-in; never from a terminal, where it would
// show as it is typed.
std::optional<QString> readPassword()
{
    if (::isatty(STDIN_FILENO))
        return std::nullopt;
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray line = in.readLine();
    // Strips line ends only: spaces belong to the password, and a line ending in CR LF loses both
    // characters.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    QString password = QString::fromUtf8(line);
    // Overwrites the raw bytes once they are decoded, so this buffer does not keep the password.
    line.fill('\0');
    if (password.isEmpty())
        return std::nullopt;
    return password;
}

} // namespace

int main(int argc, char *argv[])
{
    quillo::core::tuneHeapForSync();
    QGuiApplication app(argc, argv);
    shell::applyIdentity();

    const shell::LaunchOptions options = shell::LaunchOptions::parse(app.arguments());
    if (!options.error.isEmpty())
        return fail(options.error);
    const bool screenshot = !options.screenshotPath.isEmpty();
    const bool signIn = !options.signInServer.isEmpty();
    QString password;
    if (signIn) {
        const std::optional<QString> line = readPassword();
        if (!line)
            return fail(QStringLiteral(
                "--sign-in reads the password from standard input (one line; not a terminal)"));
        password = *line;
    }

    const shell::AssetTable assets = shell::AssetTable::builtIn();
    shell::registerAssetFonts(assets);
    shell::applyInterfaceFont();
    QGuiApplication::setWindowIcon(iconFrom(assets));

    // A picture must not depend on, or change, the person's own data: it gets a throw-away folder.
    std::unique_ptr<QTemporaryDir> scratch;
    // An explicit --data-dir wins even for a picture. The scratch folder is declared before
    // storage and frame, so it is removed only after both are gone.
    QString dataDir = options.dataDir;
    if (dataDir.isEmpty() && screenshot) {
        scratch = std::make_unique<QTemporaryDir>();
        if (!scratch->isValid())
            return fail(QStringLiteral("no temporary folder for the picture's data"));
        dataDir = scratch->path();
    }
    // Set before storage, host and frame are built, so that a data path they look up from the
    // environment already lies in this folder.
    if (!dataDir.isEmpty())
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir)); // the databases follow the storage file

    core::LocalStorage storage(dataDir.isEmpty() ? core::LocalStorage::defaultPath()
                                                 : dataDir + QStringLiteral("/local-storage.json"));
    // Written before Bootstrap is built on this storage. Without a chosen or temporary folder the
    // values would overwrite the person's own settings, so they are refused with a warning.
    if (!options.skin.isEmpty() || !options.theme.isEmpty()) {
        if (dataDir.isEmpty()) {
            qCWarning(lcShell) << "--skin and --theme apply only with --screenshot or --data-dir";
        } else {
            if (!options.skin.isEmpty())
                storage.setItem(QStringLiteral("quillo_skin"), options.skin);
            if (!options.theme.isEmpty())
                storage.setItem(QStringLiteral("quillo.theme"), options.theme);
        }
    }

    shell::HostServices host(shell::platformHostBackends());

    QQmlApplicationEngine engine;
    engine.addImageProvider(
        QString::fromLatin1(shell::AssetImageProvider::providerId), new shell::AssetImageProvider(assets));

    app::BootstrapOptions frameOptions;
    frameOptions.initialRoute = routeAddress(options.route);
    // The guard keeps two windows off one profile; another data folder is another profile.
    if (!dataDir.isEmpty())
        frameOptions.instanceGuardDir = dataDir + QStringLiteral("/instance");
    // A picture shows the program as it starts: no release check.
    if (screenshot)
        frameOptions.checkForUpdates = false;
    // Declared before the frame, which gets only a plain pointer to it, and so outlives it.
    std::unique_ptr<core::MemoryCredentialStore> memorySecrets;
    if (options.secretsInMemory) {
        memorySecrets = std::make_unique<core::MemoryCredentialStore>();
        frameOptions.credentials = memorySecrets.get();
    }
    app::Bootstrap frame(engine, storage, host, frameOptions);

    const QString appView = QStringLiteral(":/Quillo/App/App.qml");
    // Putting qrc in front of :/Quillo/App/App.qml gives the URL form qrc:/Quillo/App/App.qml;
    // when that resource is not built in, the window gets an empty URL.
    QVariantMap windowProperties {
        { QStringLiteral("host"), QVariant::fromValue<QObject *>(&host) },
        { QStringLiteral("looks"), QVariant::fromValue<QObject *>(&frame.looks()) },
        { QStringLiteral("appSource"),
            QFile::exists(appView) ? QUrl(QStringLiteral("qrc") + appView) : QUrl() },
    };
    if (options.windowSize.isValid()) {
        windowProperties.insert(QStringLiteral("width"), options.windowSize.width());
        windowProperties.insert(QStringLiteral("height"), options.windowSize.height());
    }
    engine.setInitialProperties(windowProperties);
    engine.load(QUrl(QStringLiteral("qrc:/Quillo/Shell/MainWindow.qml")));
    // load() returns no result: a view that cannot be created leaves the list of roots empty, and
    // a root that is no QQuickWindow is turned down too.
    auto *window = engine.rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return fail(QStringLiteral("running the application failed: the main window could not be created"));

    shell::ScreenshotTaker *taker = nullptr;
    if (screenshot) {
        taker = new shell::ScreenshotTaker(window, options.screenshotPath, options.settleMs, &app);
        QObject::connect(taker, &shell::ScreenshotTaker::finished, &app, [](bool ok, const QString &error) {
            if (!ok)
                std::fprintf(stderr, "quillo-chat: no picture: %s\n", qPrintable(error));
            QCoreApplication::exit(ok ? 0 : 1);
        });
    }
    if (signIn) {
        // A picture of a signed-in run waits for the sign-in; a failed one is no picture.
        auto *launch = new app::LaunchSignIn(frame.auth(), frame.router(), &app);
        launch->setSetUpBackup(!options.secretsInMemory);
        // With a picture wanted, success starts the taker, whose own signal ends the run, and
        // failure exits with 1. Without one the event loop goes on either way.
        QObject::connect(launch, &app::LaunchSignIn::finished, &app, [taker](bool ok, const QString &error) {
            if (!ok)
                std::fprintf(stderr, "quillo-chat: %s\n", qPrintable(error));
            if (taker && ok)
                taker->start();
            else if (taker)
                QCoreApplication::exit(1);
        });
        // The exchange hands the password over and leaves main's variable empty for the rest of
        // the run.
        launch->start(options.signInServer, options.signInUser, std::exchange(password, QString()),
            frameOptions.initialRoute);
    } else if (taker) {
        taker->start();
    }

    const int code = app.exec();
    // The window's bindings read the frame's stores: take the window down while they still exist.
    const QList<QObject *> roots = engine.rootObjects();
    // Walks a copy of the list, since the engine's own may change as roots are destroyed.
    for (QObject *root : roots)
        delete root;
    // A failed picture has already printed its reason, so its code is returned without a second
    // message.
    if (code != 0 && !screenshot)
        return fail(QStringLiteral("running the application failed (exit code %1)").arg(code));
    return code;
}
