#pragma once

#include "matrix/crypto/CryptoStore.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace quillo::core {
class LocalStorage;
}

namespace quillo::matrix::crypto {

// Opens the crypto store of a session and settles who owns it:
// - a session without prefix shares the default-named store, so the store of a previous
//   account or device ("quillo.cryptoOwner") is removed first, with that owner's sync cache;
// - a store that still turns out to belong to another account or device is wiped and
//   opened once more;
// - if that fails too, the first time in this process run the caller is asked to rebuild
//   (reload) once; after that encryption stays off for the run.
class StoreBootstrap
{
public:
    static constexpr auto kOwnerKey = "quillo.cryptoOwner";
    static constexpr auto kResetKey = "quillo.cryptoStoreReset";

    struct Environment
    {
        core::LocalStorage *localStorage = nullptr;
        QHash<QString, QString> *sessionStorage = nullptr; // lives as long as the process
        QString directory;                                  // the user's data folder
        // Deletes the sync cache of "{userId}|{deviceId}".
        std::function<void(const QString &owner)> deleteSyncCache;
    };

    struct Outcome
    {
        enum Kind { Started, ReloadRequested, Unavailable };
        Kind kind = Unavailable;
        std::unique_ptr<CryptoStore> store;
        QString error;
    };

    explicit StoreBootstrap(Environment env) : m_env(std::move(env)) {}

    // The store opener can be replaced in tests to make opening fail on purpose.
    using Opener = std::function<Result<std::unique_ptr<CryptoStore>>(
        const CryptoStoreLocation &, const QString &, const QString &, const QByteArray &)>;
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    Outcome open(const QString &userId, const QString &deviceId, const QString &cryptoPrefix,
                 const QByteArray &pickleKey);

    // Removes a session's crypto store (wipeAccountStores); never fails.
    static QStringList wipe(const QString &directory, const QString &cryptoPrefix);

private:
    static bool belongsToOtherAccount(const QString &error);
    Environment m_env;
    Opener m_opener;
};

} // namespace quillo::matrix::crypto
