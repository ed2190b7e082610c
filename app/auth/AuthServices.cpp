/*
 * Builds the credential store, requests, session store and account actions in the order they
 * depend on each other, then restores the saved sessions.
 */
#include "app/auth/AuthServices.h"

#include "app/auth/AccountActions.h"
#include "app/auth/AuthRequests.h"
#include "app/auth/AuthStore.h"
#include "core/AppSettings.h"
#include "core/CredentialStore.h"

namespace quillo::app {

AuthServices::AuthServices(core::LocalStorage &storage, core::CredentialStore *credentials)
{
    // A store passed in is only borrowed and has to outlive this object.
    if (!credentials) {
        m_ownCredentials = std::make_unique<core::KeychainCredentialStore>();
        credentials = m_ownCredentials.get();
    }
    m_credentials = credentials;
    m_requests = std::make_unique<MatrixAuthRequests>();
    m_store = std::make_unique<AuthStore>(
        storage, *m_credentials, *m_requests, core::AppSettings::get().workspaceDomain);
    m_accounts = std::make_unique<AccountActions>(*m_store);
    // The list is known when this returns; tokens may still be loading.
    m_store->restore();
}

AuthServices::~AuthServices()
{
    // The users of the requests and the credential store go first.
    m_accounts.reset();
    m_store.reset();
}

} // namespace quillo::app
