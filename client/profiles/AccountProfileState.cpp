/*
 * Keeps one profile state per client as a named direct child, so the client owns it and both go
 * together. One lookup creates the child on demand; the other takes a const client and answers
 * null while none exists.
 */
#include "client/profiles/AccountProfileState.h"

#include "matrix/Client.h"

namespace quillo::client {

namespace {
constexpr char kName[] = "quillo.accountProfileState";
}

AccountProfileState *AccountProfileState::of(matrix::Client *client)
{
    if (!client)
        return nullptr;
    if (auto *s = client->findChild<AccountProfileState *>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        return s;
    auto *s = new AccountProfileState(client);
    s->setObjectName(QLatin1String(kName));
    return s;
}

const AccountProfileState *AccountProfileState::find(const matrix::Client *client)
{
    if (!client)
        return nullptr;
    return client->findChild<const AccountProfileState *>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
}

} // namespace quillo::client
