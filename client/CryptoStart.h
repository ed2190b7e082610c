#pragma once

#include "client/ChatClient.h"

#include <QByteArray>

#include <functional>

namespace quillo::client {

// The encryption start of a new client: the crypto store is opened under its owner rules
// (a previous account's default store and sync cache are cleared; a store of another device is
// wiped and opened once more; a second failure asks for one reload per process run), then the
// engine is created on the client and started. `pickleKey` gives the store's key (kept in the
// credential store by the caller).
std::function<EncryptionStart(matrix::Client &, const SessionInfo &)>
makeEncryptionStarter(const ChatClientEnv &env, std::function<QByteArray(const SessionInfo &)> pickleKey);

// Deletes the crypto store under a prefix (or the default name); answers the deleted names.
QStringList wipeCryptoStore(const QString &databaseFolder, const QString &cryptoPrefix);

} // namespace quillo::client
