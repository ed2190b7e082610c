#include "app/chat/ChatServices.h"

#include "app/auth/AccountActions.h"
#include "app/avatar/AuthedMedia.h"
#include "app/chat/AuthSessionSource.h"
#include "app/presence/PresenceFeed.h"
#include "client/ChatClient.h"
#include "client/messages/StuckUnread.h"
#include "client/presence/PresenceTracker.h"
#include "client/rooms/SidebarPrefs.h"
#include "state/ChatStore.h"
#ifdef QUILLO_HAS_CRYPTO_ENGINE
#include "client/CryptoStart.h"
#endif

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace quillo::app {

ChatServices::ChatServices(Deps deps, QObject *parent)
    : QObject(parent)
{
    m_sessions = std::make_unique<AuthSessionSource>(deps.auth, deps.credentials, deps.badges);

    client::ChatClientEnv env;
    env.databaseFolder = deps.databaseFolder;
    env.localStorage = &deps.storage;
    env.sessionStorage = &m_sessionStorage;
    env.requestReload = deps.requestReload;
#ifdef QUILLO_HAS_CRYPTO_ENGINE
    AuthSessionSource *sessions = m_sessions.get();
    env.startEncryption = client::makeEncryptionStarter(
        env, [sessions](const client::SessionInfo &session) { return sessions->storeKey(session); });
    env.wipeCryptoStore = [folder = deps.databaseFolder](
                              const QString &prefix) { return client::wipeCryptoStore(folder, prefix); };
#endif
    m_client = std::make_unique<client::ChatClient>(std::move(env));

    client::FirstSyncWork work;
    work.clearStuckUnread = client::stuckUnreadWork();
    m_client->setFirstSyncWork(std::move(work));
    client::EventChecks checks;
    checks.normaliseSidebarPrefs = &client::normalizeSidebarPrefsJson;
    m_presence = std::make_unique<client::PresenceTracker>();
    m_presence->attachTo(checks);
    m_client->setEventChecks(std::move(checks));
    // The window's visibility, focus and the user's input keep the presence honest.
    m_feed = std::make_unique<PresenceFeed>(*m_presence);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
            if (window)
                m_feed->watchWindow(window);
        });
    }

    m_store = std::make_unique<state::ChatStore>(*m_client, deps.storage, deps.host);

    // Pictures load through the running client.
    QPointer<client::ChatClient> chat(m_client.get());
    AuthedMedia::setClientSource([chat]() -> matrix::Client * { return chat ? chat->client() : nullptr; });

    state::ChatStore *store = m_store.get();
    client::ChatClient *chatClient = m_client.get();
    AccountHooks hooks;
    hooks.resetChat = [store] { store->reset(); };
    hooks.logoutActiveDevice
        = [store](const Session &, std::function<void()> done) { store->logoutDevice(done); };
    hooks.wipeStores = [chatClient](const Session &s) {
        chatClient->wipeAccountStores(s.userId, s.deviceId, s.cryptoPrefix);
    };
    deps.accounts.setHooks(std::move(hooks));
}

ChatServices::~ChatServices()
{
    AuthedMedia::setClientSource({});
    m_store->reset();
}

} // namespace quillo::app
