#include "app/Bootstrap.h"
#include "app/looks/Looks.h"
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

Q_IMPORT_QML_PLUGIN(Quillo_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)

using namespace quillo;

namespace {

QIcon iconFrom(const shell::AssetTable &assets)
{
    QIcon icon;
    for (const auto *key : {u"/favicon-32.png", u"/icon-192.png", u"/logo.png"}) {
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
    return route.startsWith(u'/') ? route : u'/' + route;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "quillo-chat: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    shell::applyIdentity();

    const shell::LaunchOptions options = shell::LaunchOptions::parse(app.arguments());
    if (!options.error.isEmpty())
        return fail(options.error);
    const bool screenshot = !options.screenshotPath.isEmpty();

    const shell::AssetTable assets = shell::AssetTable::builtIn();
    shell::registerAssetFonts(assets);
    shell::applyInterfaceFont();
    QGuiApplication::setWindowIcon(iconFrom(assets));

    // A picture must not depend on, or change, the person's own data: it gets a throw-away folder.
    std::unique_ptr<QTemporaryDir> scratch;
    QString dataDir = options.dataDir;
    if (dataDir.isEmpty() && screenshot) {
        scratch = std::make_unique<QTemporaryDir>();
        if (!scratch->isValid())
            return fail(QStringLiteral("no temporary folder for the picture's data"));
        dataDir = scratch->path();
    }
    if (!dataDir.isEmpty())
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir)); // the databases follow the storage file

    core::LocalStorage storage(dataDir.isEmpty() ? core::LocalStorage::defaultPath()
                                                 : dataDir + QStringLiteral("/local-storage.json"));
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
    engine.addImageProvider(QString::fromLatin1(shell::AssetImageProvider::providerId),
                            new shell::AssetImageProvider(assets));

    app::BootstrapOptions frameOptions;
    frameOptions.initialRoute = routeAddress(options.route);
    if (screenshot) {
        // A picture shows the program as it starts: no release check, no clash with a running copy.
        frameOptions.checkForUpdates = false;
        frameOptions.instanceGuardDir = dataDir + QStringLiteral("/instance");
    }
    app::Bootstrap frame(engine, storage, host, frameOptions);

    const QString appView = QStringLiteral(":/Quillo/App/App.qml");
    engine.setInitialProperties({
        {QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)},
        {QStringLiteral("looks"), QVariant::fromValue<QObject *>(&frame.looks())},
        {QStringLiteral("appSource"), QFile::exists(appView) ? QUrl(QStringLiteral("qrc") + appView) : QUrl()},
    });
    engine.load(QUrl(QStringLiteral("qrc:/Quillo/Shell/MainWindow.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return fail(QStringLiteral("running the application failed: the main window could not be created"));

    if (screenshot) {
        auto *taker = new shell::ScreenshotTaker(window, options.screenshotPath, options.settleMs, &app);
        QObject::connect(taker, &shell::ScreenshotTaker::finished, &app, [](bool ok, const QString &error) {
            if (!ok)
                std::fprintf(stderr, "quillo-chat: no picture: %s\n", qPrintable(error));
            QCoreApplication::exit(ok ? 0 : 1);
        });
        taker->start();
    }

    const int code = app.exec();
    // The window's bindings read the frame's stores: take the window down while they still exist.
    const QList<QObject *> roots = engine.rootObjects();
    for (QObject *root : roots)
        delete root;
    if (code != 0 && !screenshot)
        return fail(QStringLiteral("running the application failed (exit code %1)").arg(code));
    return code;
}
