#pragma once

#include <memory>

namespace quillo::core {
class CredentialStore;
class LocalStorage;
} // namespace quillo::core

namespace quillo::app {

class AccountActions;
class AuthStore;
class MatrixAuthRequests;

// The session store with what it needs: the credential store (the platform's unless one is
// given), the homeserver requests and the account actions. Restores the sessions at once.
class AuthServices {
public:
    AuthServices(core::LocalStorage &storage, core::CredentialStore *credentials = nullptr);
    ~AuthServices();

    AuthStore &store() const { return *m_store; }
    AccountActions &accounts() const { return *m_accounts; }
    core::CredentialStore &credentials() const { return *m_credentials; }

private:
    std::unique_ptr<core::CredentialStore> m_ownCredentials;
    core::CredentialStore *m_credentials;
    std::unique_ptr<MatrixAuthRequests> m_requests;
    std::unique_ptr<AuthStore> m_store;
    std::unique_ptr<AccountActions> m_accounts;
};

} // namespace quillo::app
