#include "app/Bootstrap.h"

#include "app/ConsoleFilter.h"
#include "app/auth/AccountActions.h"
#include "app/auth/AuthServices.h"
#include "app/auth/AuthStore.h"
#include "app/avatar/AccountBadgeRunner.h"
#include "app/avatar/MediaImageProvider.h"
#include "app/chat/AuthSessionSource.h"
#include "app/chat/ChatServices.h"
#include "app/frame/LinkRouter.h"
#include "app/guard/InstanceGuard.h"
#include "app/looks/Looks.h"
#include "app/looks/Palettes.h"
#include "app/looks/PortalColorScheme.h"
#include "app/router/Router.h"
#include "app/router/SignInState.h"
#include "app/ui/FrequentEmoji.h"
#include "app/ui/UiStore.h"
#include "app/update/UpdateCheck.h"
#include "client/media/MediaCache.h"
#include "core/AppSettings.h"
#include "core/Host.h"
#include "core/LocalStorage.h"
#include "state/AuthedLayer.h"
#include "state/ChatStore.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace quillo::app {

namespace {
const char *const STORES_URI = "Quillo.Stores";
const char *const ENGINE_PROPERTY = "_quilloBootstrap";
const QString KEY_SKIN = QStringLiteral("quillo_skin");
const QString KEY_THEME = QStringLiteral("quillo.theme");

// QML asks each engine for its stores once; the engine's own Bootstrap answers.
// Type registration is process-wide, so each name is registered once.
QSet<QString> &registeredNames()
{
    static QSet<QString> names;
    return names;
}

template <typename T> void registerStoreType(const char *name)
{
    const QString key = QString::fromLatin1(name);
    if (registeredNames().contains(key))
        return;
    registeredNames().insert(key);
    // The registration copies the name.
    qmlRegisterSingletonType<T>(STORES_URI, 1, 0, name, [key](QQmlEngine *engine, QJSEngine *) -> QObject * {
        QObject *store = Bootstrap::storeFor(engine, key);
        if (store)
            QJSEngine::setObjectOwnership(store, QJSEngine::CppOwnership);
        return store;
    });
}
} // namespace

Bootstrap::Bootstrap(QQmlEngine &engine, core::LocalStorage &storage, core::Host &host,
    BootstrapOptions options, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_storage(storage)
    , m_host(host)
    , m_options(std::move(options))
{
    // Routine library chatter stays out of the console.
    m_consoleFilter = std::make_unique<ConsoleFilter>();

    // The look before anything is drawn.
    if (!m_options.colorScheme)
        m_options.colorScheme = std::make_shared<PortalColorScheme>();
    m_looks = std::make_unique<Looks>(m_options.colorScheme.get());
    m_looks->setSkin(readSkin(m_storage));

    // The stores.
    m_ui = std::make_unique<UiStore>(m_storage, m_host, *m_looks);
    // The sessions are restored before the first route goes through the guard.
    m_auth = std::make_unique<AuthServices>(m_storage, m_options.credentials);
    m_router = std::make_unique<Router>(&m_auth->store());
    m_router->navigate(m_options.initialRoute.isEmpty() ? QStringLiteral("/") : m_options.initialRoute);
    m_guard = std::make_unique<InstanceGuard>(m_options.instanceGuardDir);
    const QString releaseInfo = m_options.releaseInfoUrl.isEmpty() ? core::AppSettings::get().releaseInfoUrl
                                                                   : m_options.releaseInfoUrl;
    m_update = std::make_unique<UpdateCheck>(
        m_options.checkForUpdates ? QUrl(releaseInfo) : QUrl(), core::AppSettings::get().version, m_host);
    connect(m_ui.get(), &UiStore::reloadRequested, this, &Bootstrap::reload);

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The QML modules live in the program's resources at qrc:/<URI>; without this path a
    // module's QML types are only visible to files in its top folder.
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    m_engine.setProperty(ENGINE_PROPERTY, QVariant::fromValue<QObject *>(this));
    registerStoreType<UiStore>("Ui");
    registerStoreType<Router>("Router");
    registerStoreType<Looks>("Looks");
    registerStoreType<core::Host>("Host");
    registerStoreType<InstanceGuard>("InstanceGuard");
    registerStoreType<UpdateCheck>("Update");
    publish("Ui", m_ui.get());
    publish("Router", m_router.get());
    publish("Looks", m_looks.get());
    publish("Host", &m_host);
    publish("InstanceGuard", m_guard.get());
    publish("Update", m_update.get());
    // Clicked links: web addresses leave the program, Matrix permalinks stay in it.
    m_links = std::make_unique<LinkRouter>(m_host, core::AppSettings::get().permalinkBase);
    publish("Links", m_links.get());
    registerStoreType<FrequentEmoji>("FrequentEmoji");
    publish("FrequentEmoji", new FrequentEmoji(m_storage, this));
    publish("Auth", &m_auth->store());
    publish("Accounts", &m_auth->accounts());
    // Loaded media is served to the views from memory; the unread counts of the other
    // signed-in accounts are kept while more than one is signed in.
    const QString mediaProvider = QString(client::MediaCache::kProvider);
    if (!m_engine.imageProvider(mediaProvider))
        m_engine.addImageProvider(mediaProvider, new MediaImageProvider);
    m_badges = std::make_unique<AccountBadgeRunner>(m_auth->store());
    publish("AccountBadges", &m_badges->badges());
    // The signed-in side: App mounts AuthedLayer over these while someone is signed in.
    QString databaseFolder = m_options.databaseFolder;
    if (databaseFolder.isEmpty())
        databaseFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    m_chat = std::make_unique<ChatServices>(ChatServices::Deps { m_storage, m_host, m_auth->credentials(),
        m_auth->store(), m_auth->accounts(), *m_badges, databaseFolder, [this] { reload(); } });
    publish("Chat", &m_chat->store());
    publish("ChatSessions", &m_chat->sessions());
    static bool layerRegistered = false;
    if (!layerRegistered) {
        layerRegistered = true;
        qmlRegisterType<state::AuthedLayer>(STORES_URI, 1, 0, "AuthedLayer");
    }
    // Signing out the last account loads the sign-in view afresh.
    connect(&m_auth->accounts(), &AccountActions::noSessionLeft, this, [this] {
        m_router->navigate(QStringLiteral("/login"));
        reload();
    });
}

Bootstrap::~Bootstrap()
{
    if (m_engine.property(ENGINE_PROPERTY).value<QObject *>() == this)
        m_engine.setProperty(ENGINE_PROPERTY, QVariant());
    m_guard->stop();
}

UiStore &Bootstrap::ui() const
{
    return *m_ui;
}
Router &Bootstrap::router() const
{
    return *m_router;
}
Looks &Bootstrap::looks() const
{
    return *m_looks;
}
InstanceGuard &Bootstrap::instanceGuard() const
{
    return *m_guard;
}
UpdateCheck &Bootstrap::update() const
{
    return *m_update;
}
AuthStore &Bootstrap::auth() const
{
    return m_auth->store();
}
AccountActions &Bootstrap::accounts() const
{
    return m_auth->accounts();
}
ChatServices &Bootstrap::chat() const
{
    return *m_chat;
}
LinkRouter &Bootstrap::links() const
{
    return *m_links;
}

void Bootstrap::publish(const char *name, QObject *store)
{
    m_published.insert(QString::fromLatin1(name), store);
    // Later stores (the session store, ...) are typed as plain objects; QML reads their
    // properties from the object itself.
    if (!registeredNames().contains(QString::fromLatin1(name)))
        registerStoreType<QObject>(name);
}

QObject *Bootstrap::storeFor(QQmlEngine *engine, const QString &name)
{
    if (!engine)
        return nullptr;
    auto *bootstrap = qobject_cast<Bootstrap *>(engine->property(ENGINE_PROPERTY).value<QObject *>());
    return bootstrap ? bootstrap->m_published.value(name) : nullptr;
}

void Bootstrap::setSignInState(SignInState *state)
{
    m_router->setSignInState(state);
}

void Bootstrap::reload()
{
    m_looks->setSkin(readSkin(m_storage));
    m_ui->resetTransient();
    m_ui->loadPreferences();
    m_router->navigate(m_router->address());
    m_ui->bumpGeneration();
}

QString Bootstrap::readSkin(core::LocalStorage &storage)
{
    const QString stored = storage.getItem(KEY_SKIN);
    if (stored.isNull()) {
        // First run: the default look is the dark branchy one.
        if (!storage.contains(KEY_THEME))
            storage.setItem(KEY_THEME, QStringLiteral("dark"));
        return QStringLiteral("branchy");
    }
    return normalizedSkin(stored);
}

} // namespace quillo::app
