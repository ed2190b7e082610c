#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class QQmlEngine;

namespace quillo::core {
class CredentialStore;
class Host;
class LocalStorage;
} // namespace quillo::core

namespace quillo::app {

class AccountActions;
class AccountBadgeRunner;
class AuthServices;
class AuthStore;
class ChatServices;
class ColorSchemeSource;
class ConsoleFilter;
class InstanceGuard;
class LinkRouter;
class Looks;
class Router;
class SignInState;
class UiStore;
class UpdateCheck;

struct BootstrapOptions {
    // Route address to open first ("/login", "/settings?x=1", ...); empty means "/".
    QString initialRoute;
    // Folder of the single-instance guard's sockets; empty means the per-user runtime folder.
    QString instanceGuardDir;
    // Release-information address; empty means AppSettings::releaseInfoUrl.
    QString releaseInfoUrl;
    // Whether App runs the update check when it is shown.
    bool checkForUpdates = true;
    // The desktop's light/dark preference; null means the freedesktop portal.
    std::shared_ptr<ColorSchemeSource> colorScheme;
    // Where session tokens are kept; null means the platform's credential store.
    core::CredentialStore *credentials = nullptr;
    // Folder of the sync caches and crypto stores; empty means the per-user data folder.
    QString databaseFolder;
};

// Starts the application frame before the first frame is drawn: applies the stored look,
// creates the stores and makes them reachable from QML as singletons of "Quillo.Stores" 1.0
// (Ui, Router, Looks, Host, InstanceGuard, Update, Auth, Accounts, AccountBadges, Chat,
// ChatSessions, Links) and the signed-in layer as the type AuthedLayer of the same module. Lives as long as the
// engine shows App.
class Bootstrap : public QObject {
    Q_OBJECT
public:
    Bootstrap(QQmlEngine &engine, core::LocalStorage &storage, core::Host &host,
        BootstrapOptions options = {}, QObject *parent = nullptr);
    ~Bootstrap() override;

    UiStore &ui() const;
    Router &router() const;
    Looks &looks() const;
    InstanceGuard &instanceGuard() const;
    UpdateCheck &update() const;
    AuthStore &auth() const;
    AccountActions &accounts() const;
    ChatServices &chat() const;
    AccountBadgeRunner &badgeRunner() const { return *m_badges; }
    LinkRouter &links() const;

    // Makes `store` reachable as Quillo.Stores/<name> in this engine (for stores added later,
    // such as the session store). Call before the first QML that imports Quillo.Stores loads.
    void publish(const char *name, QObject *store);

    // Who is signed in; the router's guard follows it. Null means nobody.
    void setSignInState(SignInState *state);

    // The "reload": re-reads the look and the preferences from storage and rebuilds App.
    void reload();

    // Step 3 of the start: the stored skin ("branchy" when absent); on the very first run
    // also stores the dark theme. Public so the start rule can be checked on its own.
    static QString readSkin(core::LocalStorage &storage);

    // The object published under `name` in `engine`, or null.
    static QObject *storeFor(QQmlEngine *engine, const QString &name);

private:
    QQmlEngine &m_engine;
    core::LocalStorage &m_storage;
    core::Host &m_host;
    BootstrapOptions m_options;
    std::unique_ptr<ConsoleFilter> m_consoleFilter;
    std::unique_ptr<Looks> m_looks;
    std::unique_ptr<UiStore> m_ui;
    std::unique_ptr<AuthServices> m_auth;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<InstanceGuard> m_guard;
    std::unique_ptr<UpdateCheck> m_update;
    std::unique_ptr<LinkRouter> m_links;
    QHash<QString, QObject *> m_published;
    // Last, so they go first: they watch the session store.
    std::unique_ptr<AccountBadgeRunner> m_badges;
    std::unique_ptr<ChatServices> m_chat;
};

} // namespace quillo::app
