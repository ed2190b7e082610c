#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace quillo::core {
class CredentialStore;
class Host;
class LocalStorage;
} // namespace quillo::core
namespace quillo::client {
class ChatClient;
class PresenceTracker;
} // namespace quillo::client
namespace quillo::state {
class ChatStore;
}

namespace quillo::app {

class AccountActions;
class AccountBadgeRunner;
class AuthSessionSource;
class AuthStore;
class PresenceFeed;

// The signed-in side of the program, wired together: the chat client (with encryption, the
// presence tracker and its window feed), the chat store, the session source the signed-in
// layer follows, the media loads of the views, and the account actions' hooks.
class ChatServices : public QObject {
    Q_OBJECT
public:
    struct Deps {
        core::LocalStorage &storage;
        core::Host &host;
        core::CredentialStore &credentials;
        AuthStore &auth;
        AccountActions &accounts;
        AccountBadgeRunner &badges;
        QString databaseFolder;
        std::function<void()> requestReload;
    };
    explicit ChatServices(Deps deps, QObject *parent = nullptr);
    ~ChatServices() override;

    client::ChatClient &chatClient() const { return *m_client; }
    state::ChatStore &store() const { return *m_store; }
    AuthSessionSource &sessions() const { return *m_sessions; }

private:
    QHash<QString, QString> m_sessionStorage;
    std::unique_ptr<AuthSessionSource> m_sessions;
    std::unique_ptr<client::PresenceTracker> m_presence;
    std::unique_ptr<PresenceFeed> m_feed;
    std::unique_ptr<client::ChatClient> m_client;
    std::unique_ptr<state::ChatStore> m_store;
};

} // namespace quillo::app
