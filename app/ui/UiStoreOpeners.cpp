// The transient open/closed state of the application-wide dialogs.
#include "app/ui/UiStore.h"

namespace quillo::app {

namespace {
// The map has both keys even when the ids are empty, so a QVariant holding it is valid. Validity
// is what marks a game window or dock as open.
QVariantMap gameRef(const QString &roomId, const QString &startId)
{
    return { { QStringLiteral("roomId"), roomId }, { QStringLiteral("startId"), startId } };
}

// Returns whether the field changed, which lets UI_SET stay silent when a dialog is opened or
// closed twice.
template <typename T> bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

// The do/while makes the macro a single statement, so it can stand under an unbraced if, as in
// closeSecurity(). One signal serves all these fields, so a handler can't tell from it which one
// changed.
#define UI_SET(field, value)                                                                                 \
    do {                                                                                                     \
        if (assign(field, value))                                                                            \
            emit transientChanged();                                                                         \
    } while (false)

void UiStore::openNewMessage()
{
    UI_SET(m_newMessageOpen, true);
}
void UiStore::closeNewMessage()
{
    UI_SET(m_newMessageOpen, false);
}
void UiStore::openCommand()
{
    UI_SET(m_commandOpen, true);
}
void UiStore::closeCommand()
{
    UI_SET(m_commandOpen, false);
}
void UiStore::openProfile(const QString &userId)
{
    // An empty id is the closed state, so opening with "" while closed changes nothing and emits
    // nothing. The join-space and create dialogs work the same way.
    UI_SET(m_profileUserId, userId);
}
void UiStore::closeProfile()
{
    UI_SET(m_profileUserId, QString());
}
void UiStore::openBrowse()
{
    UI_SET(m_browseOpen, true);
}
void UiStore::closeBrowse()
{
    UI_SET(m_browseOpen, false);
}
void UiStore::openJoinSpace(const QString &spaceId)
{
    UI_SET(m_joinSpaceId, spaceId);
}
void UiStore::closeJoinSpace()
{
    UI_SET(m_joinSpaceId, QString());
}
void UiStore::openCreate(const QString &kind)
{
    UI_SET(m_createKind, kind);
}
void UiStore::closeCreate()
{
    UI_SET(m_createKind, QString());
}
void UiStore::openSpaceSettings()
{
    UI_SET(m_spaceSettingsOpen, true);
}
void UiStore::closeSpaceSettings()
{
    UI_SET(m_spaceSettingsOpen, false);
}

void UiStore::openAddAccount(const QVariantMap &prefill)
{
    QVariantMap clean;
    // Copies just these two keys, and those only when not empty: { hs: "a", user: "", x: 1 }
    // becomes { hs: "a" }.
    for (const char *key : { "hs", "user" }) {
        const QString value = prefill.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            clean.insert(QLatin1String(key), value);
    }
    m_addAccountOpen = true;
    m_addAccountPrefill = clean;
    emit transientChanged();
}

void UiStore::closeAddAccount()
{
    m_addAccountOpen = false;
    m_addAccountPrefill.clear();
    emit transientChanged();
}

void UiStore::openSecurity()
{
    UI_SET(m_securityOpen, true);
}

void UiStore::closeSecurity()
{
    // While locked, a close request is dropped, not remembered: unlocking leaves the dialog open
    // until closeSecurity() is called again. resetTransient() closes it regardless of the lock.
    if (!m_securityLocked)
        UI_SET(m_securityOpen, false);
}

void UiStore::setSecurityLocked(bool locked)
{
    UI_SET(m_securityLocked, locked);
}

void UiStore::openGames(const QString &roomId, const QString &startId)
{
    // Must be read before the dock is cleared below. With a dock open the flag becomes true; a
    // second openGames() then finds no dock and sets it to false.
    m_gamesWindowFromDock = m_gamesDock.isValid();
    m_gamesFocus = gameRef(roomId, startId);
    m_gamesDock = QVariant();
    emit transientChanged();
}

void UiStore::closeGames()
{
    m_gamesFocus = QVariant();
    m_gamesWindowFromDock = false;
    emit transientChanged();
}

void UiStore::openGamesDock(const QString &roomId, const QString &startId)
{
    // Window and dock exclude each other: opening either one clears the other's reference, and a
    // single signal covers both changes.
    m_gamesDock = gameRef(roomId, startId);
    m_gamesFocus = QVariant();
    emit transientChanged();
}

void UiStore::closeGamesDock()
{
    m_gamesDock = QVariant();
    emit transientChanged();
}

void UiStore::showConversation()
{
    UI_SET(m_mobilePane, QStringLiteral("conversation"));
}
void UiStore::showList()
{
    UI_SET(m_mobilePane, QStringLiteral("list"));
}

void UiStore::setMobileTab(const QString &tab)
{
    // Choosing a tab also leaves the conversation pane, and signals even when the same tab is
    // chosen again.
    m_mobileTab = tab;
    m_mobilePane = QStringLiteral("list");
    emit transientChanged();
}

#undef UI_SET

void UiStore::resetTransient()
{
    // Fields are written directly, not through a setter each, so listeners get one signal for the
    // whole reset and never see it half done.
    m_newMessageOpen = m_commandOpen = m_browseOpen = m_spaceSettingsOpen = false;
    m_addAccountOpen = m_securityOpen = m_securityLocked = m_gamesWindowFromDock = false;
    m_profileUserId.clear();
    m_joinSpaceId.clear();
    m_createKind.clear();
    m_addAccountPrefill.clear();
    m_gamesFocus = QVariant();
    m_gamesDock = QVariant();
    m_mobilePane = QStringLiteral("list");
    m_mobileTab = QStringLiteral("chats");
    emit transientChanged();
    // Pending questions are ended after the state is reset and announced, so callers woken by the
    // cancelled dialog or crop already see the cleared fields.
    m_dialog.cancel();
    if (m_cropPromise)
        resolveCrop(QVariant());
}

} // namespace quillo::app
