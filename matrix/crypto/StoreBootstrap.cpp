/*
 * Opens the crypto store for a user and device, clearing data left by another owner. The owner
 * recorded in local storage is checked before opening, and the error text of a failed open is
 * checked after it. A mismatch found that way leads to a wipe and one retry, then to a single
 * reload request tracked in session storage. The result is a started store, a reload request or
 * the default Unavailable.
 */
#include "matrix/crypto/StoreBootstrap.h"

#include "core/LocalStorage.h"
#include "core/Logging.h"

namespace quillo::matrix::crypto {

// Matching is by error text, so rewording these messages where they are produced would turn off
// the wipe and retry.
bool StoreBootstrap::belongsToOtherAccount(const QString &error)
{
    return error.contains(QLatin1String("account in the store"), Qt::CaseInsensitive)
        || error.contains(QLatin1String("doesn't match the account"), Qt::CaseInsensitive);
}

QStringList StoreBootstrap::wipe(const QString &directory, const QString &cryptoPrefix)
{
    return CryptoStoreLocation::of(directory, cryptoPrefix).remove();
}

StoreBootstrap::Outcome StoreBootstrap::open(const QString &userId, const QString &deviceId,
                                             const QString &cryptoPrefix,
                                             const QByteArray &pickleKey)
{
    Outcome outcome;
    const QString owner = userId + QLatin1Char('|') + deviceId;
    const bool shared = cryptoPrefix.isEmpty();
    const CryptoStoreLocation location = CryptoStoreLocation::of(m_env.directory, cryptoPrefix);
    const Opener opener = m_opener ? m_opener : Opener(&CryptoStore::open);

    if (shared && m_env.localStorage) {
        const QString previous = m_env.localStorage->getItem(QLatin1String(kOwnerKey));
        // With "@a:x|DEV1" recorded and "@a:x|DEV2" opening, the store goes. An empty record
        // clears nothing; a foreign store is then caught by the error check below.
        if (!previous.isEmpty() && previous != owner) {
            qCInfo(lcChat) << "crypto store belongs to a previous account/device; clearing before init";
            qCInfo(lcChat) << "cleared crypto stores:" << location.remove();
            if (m_env.deleteSyncCache)
                m_env.deleteSyncCache(previous);
        }
    }

    auto opened = opener(location, userId, deviceId, pickleKey);
    if (!opened.ok() && belongsToOtherAccount(opened.error())) {
        qCInfo(lcChat) << "crypto store belongs to a previous device; wiping and retrying";
        location.remove();
        opened = opener(location, userId, deviceId, pickleKey);
        if (!opened.ok()) {
            const QString resetKey = QLatin1String(kResetKey);
            // Only the presence of the key counts: the first failure sets it and asks for a
            // reload, the next one finds it and ends as Unavailable.
            if (m_env.sessionStorage && !m_env.sessionStorage->contains(resetKey)) {
                m_env.sessionStorage->insert(resetKey, QStringLiteral("1"));
                outcome.kind = Outcome::ReloadRequested;
                outcome.error = opened.error();
                return outcome;
            }
            qCWarning(lcChat) << "Failed to initialize encryption after store reset:" << opened.error();
            outcome.error = opened.error();
            return outcome;
        }
    } else if (!opened.ok()) {
        // Other errors never wipe, so a store that merely failed to open keeps its keys.
        qCWarning(lcChat) << "Failed to initialize encryption:" << opened.error();
        outcome.error = opened.error();
        return outcome;
    }

    if (m_env.sessionStorage)
        m_env.sessionStorage->remove(QLatin1String(kResetKey));
    // Recorded only after success, so a failed open never claims the store for this owner.
    if (shared && m_env.localStorage)
        m_env.localStorage->setItem(QLatin1String(kOwnerKey), owner);
    outcome.kind = Outcome::Started;
    outcome.store = std::move(opened.value());
    return outcome;
}

} // namespace quillo::matrix::crypto
