#pragma once

#include "client/ChatClient.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace quillo::core {
class CredentialStore;
}

namespace quillo::client {

// The encryption start of a new client: the crypto store is opened under its owner rules
// (a previous account's default store and sync cache are cleared; a store of another device is
// wiped and opened once more; a second failure asks for one reload per process run), then the
// engine is created on the client and started. `pickleKey` gives the store's key (kept in the
// credential store by the caller).
std::function<EncryptionStart(matrix::Client &, const SessionInfo &)> makeEncryptionStarter(
    const ChatClientEnv &env, std::function<QByteArray(const SessionInfo &)> pickleKey);

// Deletes the crypto store under a prefix (or the default name); answers the deleted names.
QStringList wipeCryptoStore(const QString &databaseFolder, const QString &cryptoPrefix);

// The key that protects a crypto store, from the credential store entry `entry`; a new key is
// created and used only once the store has kept it, so that the next run finds the same one.
// Answers an empty key with a reason when none could be had; the key itself is never logged.
using StoreKeyDone = std::function<void(const QByteArray &key, const QString &error)>;
void storeKeyFromCredentials(
    core::CredentialStore &store, const QString &entry, QObject *context, StoreKeyDone done);

} // namespace quillo::client
