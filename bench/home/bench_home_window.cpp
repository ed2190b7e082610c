// The window with a 1,000-room account (about 14 MB of initial sync), offscreen: sign-in to the
// room list drawn, a cached start to the room list drawn, peak memory of each, and the longest
// stall of the window's thread while a sync of 500 new events across 50 rooms lands. Each
// start runs in a process of its own, so that its memory figure is its own. Prints the figures.
#include "FakeColorScheme.h"
#include "FakeHost.h"
#include "FakeSyncServer.h"
#include "WorkspacePayload.h"
#include "app/Bootstrap.h"
#include "app/auth/AuthStore.h"
#include "app/chat/ChatServices.h"
#include "client/ChatClient.h"
#include "matrix/Client.h"
#include "core/CredentialStore.h"
#include "core/LocalStorage.h"
#include "state/ChatStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_SecurityPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_ConversationPlugin)

using namespace quillo;
using quillo::bench::FakeSyncServer;

namespace {

constexpr int kRooms = 1000;
constexpr int kEvents = 30;

long peakRssMb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

long currentRssMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * 4096 / (1024 * 1024) : -1;
}

// Runs the event loop until `done` holds or the time is up; answers whether it held.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// The credential entries travel between the two runs in a file of the scratch folder.
void saveCredentials(const core::MemoryCredentialStore &store, const QString &file)
{
    QJsonObject out;
    for (const QString &key : store.keys())
        out.insert(key, QString::fromLatin1(store.entry(key).toBase64()));
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(out).toJson());
}

void loadCredentials(core::MemoryCredentialStore &store, const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject in = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = in.begin(); it != in.end(); ++it)
        store.write(
            it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()), nullptr, [](const auto &) {});
}

int runWindow(const QString &mode, const QString &folder)
{
    const bool signIn = mode == QLatin1String("signin");
    FakeSyncServer server(bench::workspaceSync(kRooms, kEvents));
    if (!server.listen()) {
        std::fprintf(stderr, "bench: no port for the fake server\n");
        return 1;
    }
    core::LocalStorage storage(folder + QStringLiteral("/local-storage.json"));
    core::MemoryCredentialStore credentials;
    if (!signIn) {
        loadCredentials(credentials, folder + QStringLiteral("/credentials.json"));
        // The server moved to another port since the first run.
        QString sessions = storage.getItem(QStringLiteral("quillo.sessions"));
        sessions.replace(QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:\\d+")), server.address());
        storage.setItem(QStringLiteral("quillo.sessions"), sessions);
    }
    const long baseMb = peakRssMb();

    QElapsedTimer clock;
    clock.start();
    QQmlEngine engine;
    test::FakeHost host;
    app::BootstrapOptions options;
    options.initialRoute = signIn ? QStringLiteral("/login") : QStringLiteral("/");
    options.instanceGuardDir = folder + QStringLiteral("/guard");
    options.databaseFolder = folder + QStringLiteral("/db");
    QDir().mkpath(options.databaseFolder);
    options.checkForUpdates = false;
    options.colorScheme = std::make_shared<test::FakeColorScheme>();
    options.credentials = &credentials;
    auto bootstrap = std::make_unique<app::Bootstrap>(engine, storage, host, options);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quillo/App/App.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
    if (!root) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(1200, 800);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1200, 800));
    window.show();

    state::ChatStore &chat = bootstrap->chat().store();
    if (signIn) {
        waitFor([&] { return window.isExposed(); }, 10000);
        clock.restart();
        bootstrap->auth().login(server.address(), QStringLiteral("me"), QStringLiteral("pw"),
            app::AuthStore::Done(&window, [](std::optional<matrix::MatrixError>) {}));
    }
    // Drawn: the list holds every room and a frame with it has been rendered.
    const bool listed = waitFor([&] { return chat.roomsModel()->count() >= kRooms; }, 120000);
    if (listed)
        window.grabWindow();
    const qint64 listMs = clock.elapsed();
    if (!listed) {
        std::fprintf(stderr, "bench: the room list never filled (%d rooms)\n", chat.roomsModel()->count());
        return 1;
    }
    // Let the first-sync work and the initial store write settle before measuring memory.
    waitFor([] { return false; }, 1500);
    const long afterMb = currentRssMb();
    const char *run = signIn ? "home_signin" : "home_cached_start";
    std::printf("# %s: %d rooms drawn; %ld MB before the window\n", run, chat.roomsModel()->count(), baseMb);
    std::printf("%s_list_drawn_wall %lld ms\n", run, static_cast<long long>(listMs));
    std::printf("%s_memory_after %ld MB\n", run, afterMb);
    std::printf("%s_peak_memory %ld MB\n", run, peakRssMb());
    std::fflush(stdout);

    if (signIn) {
        // The cached run starts from what this one stored: let the sync worker finish writing it.
        if (matrix::Client *client = bootstrap->chat().chatClient().client())
            client->syncWorker().drain();
        saveCredentials(credentials, folder + QStringLiteral("/credentials.json"));
        return 0;
    }

    // A busy sync: 500 new events across 50 rooms. The window's thread is sampled every 2 ms.
    qint64 worst = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer sampler;
    sampler.setInterval(2);
    QObject::connect(&sampler, &QTimer::timeout, [&] { worst = qMax(worst, tick.restart()); });
    int servedBatches = 0;
    QObject::connect(&server, &FakeSyncServer::batchServed, [&] { ++servedBatches; });
    const int unreadBefore = chat.notificationCount();
    server.queueBatch(bench::busySync(50, 10, "s2"));
    sampler.start();
    tick.restart();
    const bool landed
        = waitFor([&] { return servedBatches > 0 && chat.notificationCount() != unreadBefore; }, 60000);
    waitFor([] { return false; }, 1000);
    sampler.stop();
    std::printf("# busy sync: 500 events in 50 rooms %s\n", landed ? "landed" : "did NOT land");
    std::printf("home_busy_sync_longest_stall %lld ms\n", static_cast<long long>(worst));
    std::fflush(stdout);
    return landed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3)
        return runWindow(args.at(1), args.at(2));

    QTemporaryDir folder;
    std::printf(
        "# window with %d rooms x %d events (budgets: sign-in 2.4 s / 340 MB, cached start 0.8 s / 150 MB, "
        "stall 50 ms)\n",
        kRooms, kEvents);
    std::fflush(stdout);
    for (const char *mode : { "signin", "cached" }) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(args.at(0), { QString::fromLatin1(mode), folder.path() });
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::fprintf(stderr, "bench: the %s run failed\n", mode);
            return 1;
        }
    }
    return 0;
}
