/*
 * Gives QML and C++ one object for interface state that outlives single views. Preferences go
 * through setters that write storage at once, while dialog and pane state lives in memory and
 * shares one change signal. Questions and crops are asynchronous: a caller gets a future or passes
 * a callback, and the answer arrives through resolveDialog() or resolveCrop(). Overlays and the
 * Escape hook are held as callbacks. A reload is requested by signal and shows up as a new
 * generation number.
 */
#pragma once

#include "app/ui/OverlayStack.h"
#include "app/ui/QuestionDialog.h"

#include <QFuture>
#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace quillo::core {
// Forward declarations are enough because the store holds these as references; the source file
// includes what it needs to call them.
class Host;
class LocalStorage;
} // namespace quillo::core

namespace quillo::app {

class Looks;

// The store "ui": the device's interface preferences (each setter writes its key at once),
// the open/closed state of the application-wide dialogs, the question dialog, the image-crop
// request, the overlay stack and the Escape hook.
class UiStore : public QObject {
    Q_OBJECT
    // Preferences
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(QStringList allowedFileCategories READ allowedFileCategories WRITE setAllowedFileCategories
            NOTIFY allowedFileCategoriesChanged)
    Q_PROPERTY(QVariantList fileCategories READ fileCategoriesTable CONSTANT)
    Q_PROPERTY(
        bool linkifyMessages READ linkifyMessages WRITE setLinkifyMessages NOTIFY linkifyMessagesChanged)
    Q_PROPERTY(bool showMessagePreviews READ showMessagePreviews WRITE setShowMessagePreviews NOTIFY
            showMessagePreviewsChanged)
    Q_PROPERTY(bool linkPreviews READ linkPreviews WRITE setLinkPreviews NOTIFY linkPreviewsChanged)
    Q_PROPERTY(bool chatFocus READ chatFocus WRITE setChatFocus NOTIFY chatFocusChanged)
    Q_PROPERTY(bool spacesRailOpen READ spacesRailOpen NOTIFY spacesRailOpenChanged)
    Q_PROPERTY(bool showFullIds READ showFullIds WRITE setShowFullIds NOTIFY showFullIdsChanged)
    // Transient state
    Q_PROPERTY(bool newMessageOpen READ newMessageOpen NOTIFY transientChanged)
    Q_PROPERTY(bool commandOpen READ commandOpen NOTIFY transientChanged)
    Q_PROPERTY(QString profileUserId READ profileUserId NOTIFY transientChanged)
    Q_PROPERTY(bool browseOpen READ browseOpen NOTIFY transientChanged)
    Q_PROPERTY(QString joinSpaceId READ joinSpaceId NOTIFY transientChanged)
    Q_PROPERTY(QString createKind READ createKind NOTIFY transientChanged)
    Q_PROPERTY(bool spaceSettingsOpen READ spaceSettingsOpen NOTIFY transientChanged)
    Q_PROPERTY(bool addAccountOpen READ addAccountOpen NOTIFY transientChanged)
    Q_PROPERTY(QVariantMap addAccountPrefill READ addAccountPrefill NOTIFY transientChanged)
    Q_PROPERTY(bool securityOpen READ securityOpen NOTIFY transientChanged)
    Q_PROPERTY(bool securityLocked READ securityLocked NOTIFY transientChanged)
    Q_PROPERTY(QVariant gamesFocus READ gamesFocus NOTIFY transientChanged)
    Q_PROPERTY(bool gamesWindowFromDock READ gamesWindowFromDock NOTIFY transientChanged)
    Q_PROPERTY(QVariant gamesDock READ gamesDock NOTIFY transientChanged)
    Q_PROPERTY(QString mobilePane READ mobilePane NOTIFY transientChanged)
    Q_PROPERTY(QString mobileTab READ mobileTab NOTIFY transientChanged)
    Q_PROPERTY(QVariant dialog READ dialog NOTIFY dialogChanged)
    Q_PROPERTY(QVariant cropState READ cropState NOTIFY cropStateChanged)
    Q_PROPERTY(int overlayCount READ overlayCount NOTIFY overlaysChanged)
    // Bumped by every reload; App rebuilds its views when it changes.
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)
public:
    // The three services are kept as references and not owned, so they must outlive the store.
    // Preferences are loaded before the constructor returns, so signals from that first load reach
    // nobody connected from outside.
    UiStore(core::LocalStorage &storage, core::Host &host, Looks &looks, QObject *parent = nullptr);
    // Answers a pending crop with a null value, so its caller is not left waiting.
    ~UiStore() override;

    // Reads every preference again (start and reload) and runs the file-category merge.
    void loadPreferences();
    // Closes every dialog and forgets the transient state (reload).
    void resetTransient();

    // --- preferences
    QString theme() const { return m_theme; }
    // Values other than "light" and "dark" become "system". Looks receives the result on each
    // call, and themeChanged follows only on a real change.
    Q_INVOKABLE void setTheme(const QString &value);
    double scale() const { return m_scale; }
    // The value is sanitized first, then stored with six significant digits.
    Q_INVOKABLE void setScale(double value);
    QStringList allowedFileCategories() const { return m_allowed; }
    // Replaces the whole set. An empty list is a valid choice: it is stored as "[]" and survives
    // the next load, because the known list already holds every id.
    Q_INVOKABLE void setAllowedFileCategories(const QStringList &ids);
    // Builds a new list of {id, label, extensions} maps on each call. The table never changes,
    // which is why the property can be CONSTANT.
    QVariantList fileCategoriesTable() const;
    // Takes a file name, a path or a file address.
    Q_INVOKABLE bool isFileAllowed(const QVariant &file) const;
    bool linkifyMessages() const { return m_linkify; }
    // The stored text is written even when the switch already has this value; the signal is not
    // repeated.
    Q_INVOKABLE void setLinkifyMessages(bool on);
    bool showMessagePreviews() const { return m_messagePreviews; }
    Q_INVOKABLE void setShowMessagePreviews(bool on);
    bool linkPreviews() const { return m_linkPreviews; }
    Q_INVOKABLE void setLinkPreviews(bool on);
    bool chatFocus() const { return m_chatFocus; }
    // The one switch that is off when nothing is stored.
    Q_INVOKABLE void setChatFocus(bool on);
    Q_INVOKABLE void toggleChatFocus();
    bool spacesRailOpen() const { return m_spacesRail; }
    // The rail has no plain setter, so its property is read-only for QML and the view can only
    // flip it.
    Q_INVOKABLE void toggleSpacesRail();
    bool showFullIds() const { return m_fullIds; }
    Q_INVOKABLE void setShowFullIds(bool on);

    // --- transient state (UiStoreOpeners.cpp)
    bool newMessageOpen() const { return m_newMessageOpen; }
    bool commandOpen() const { return m_commandOpen; }
    QString profileUserId() const { return m_profileUserId; }
    bool browseOpen() const { return m_browseOpen; }
    QString joinSpaceId() const { return m_joinSpaceId; }
    QString createKind() const { return m_createKind; }
    bool spaceSettingsOpen() const { return m_spaceSettingsOpen; }
    bool addAccountOpen() const { return m_addAccountOpen; }
    QVariantMap addAccountPrefill() const { return m_addAccountPrefill; }
    bool securityOpen() const { return m_securityOpen; }
    bool securityLocked() const { return m_securityLocked; }
    QVariant gamesFocus() const { return m_gamesFocus; }
    bool gamesWindowFromDock() const { return m_gamesWindowFromDock; }
    QVariant gamesDock() const { return m_gamesDock; }
    QString mobilePane() const { return m_mobilePane; }
    QString mobileTab() const { return m_mobileTab; }

    // These openers and closers back the read-only transient properties: QML cannot assign those
    // and has to call a method.
    Q_INVOKABLE void openNewMessage();
    Q_INVOKABLE void closeNewMessage();
    Q_INVOKABLE void openCommand();
    Q_INVOKABLE void closeCommand();
    Q_INVOKABLE void openProfile(const QString &userId);
    Q_INVOKABLE void closeProfile();
    Q_INVOKABLE void openBrowse();
    Q_INVOKABLE void closeBrowse();
    Q_INVOKABLE void openJoinSpace(const QString &spaceId);
    Q_INVOKABLE void closeJoinSpace();
    Q_INVOKABLE void openCreate(const QString &kind);
    Q_INVOKABLE void closeCreate();
    Q_INVOKABLE void openSpaceSettings();
    Q_INVOKABLE void closeSpaceSettings();
    // prefill: optional `hs` and `user`.
    Q_INVOKABLE void openAddAccount(const QVariantMap &prefill = {});
    Q_INVOKABLE void closeAddAccount();
    Q_INVOKABLE void openSecurity();
    Q_INVOKABLE void closeSecurity(); // does nothing while locked
    Q_INVOKABLE void setSecurityLocked(bool locked);
    Q_INVOKABLE void openGames(const QString &roomId, const QString &startId);
    Q_INVOKABLE void closeGames();
    Q_INVOKABLE void openGamesDock(const QString &roomId, const QString &startId);
    Q_INVOKABLE void closeGamesDock();
    Q_INVOKABLE void showConversation();
    Q_INVOKABLE void showList();
    // The tab is free text with "chats" as its starting value; the type system does not restrict
    // it to known names.
    Q_INVOKABLE void setMobileTab(const QString &tab);

    // --- question dialog (UiStoreDialogs.cpp). From C++ the answers come as futures; from
    // QML through the optional callback. A new question cancels the open one.
    QVariant dialog() const { return m_dialog.record(); }
    // The options have no default here. A C++ call with just the message therefore picks the
    // script overload below, which returns no future.
    QFuture<bool> showConfirm(const QString &message, const DialogOptions &options);
    QFuture<void> showAlert(const QString &message, const DialogOptions &options);
    // An empty optional means cancelled, while an empty string means that the user confirmed
    // without typing.
    QFuture<std::optional<QString>> showPrompt(const QString &message, const DialogOptions &options);
    Q_INVOKABLE void showConfirm(
        const QString &message, const QJSValue &options = QJSValue(), const QJSValue &callback = QJSValue());
    Q_INVOKABLE void showAlert(
        const QString &message, const QJSValue &options = QJSValue(), const QJSValue &callback = QJSValue());
    Q_INVOKABLE void showPrompt(
        const QString &message, const QJSValue &options = QJSValue(), const QJSValue &callback = QJSValue());
    // The value is untyped because the question kinds expect different answers: a confirm counts
    // as yes only for a true boolean, and a prompt needs a string.
    Q_INVOKABLE void resolveDialog(const QVariant &value);

    // --- image crop: answers what resolveCrop is given (null when cancelled or replaced).
    QVariant cropState() const;
    // Same split as with the questions: this overload answers through a future, the invokable one
    // through a script callback.
    QFuture<QVariant> cropImage(const QVariant &file);
    Q_INVOKABLE void cropImage(const QVariant &file, const QJSValue &callback);
    // An invalid value stands for a cancelled crop, as the destructor sends it.
    Q_INVOKABLE void resolveCrop(const QVariant &result);

    // --- overlays: the returned function (or id, from QML) removes the entry.
    std::function<void()> registerOverlay(std::function<void()> close);
    // The id form exists because a script cannot hold the removal function that C++ callers get.
    Q_INVOKABLE int registerOverlay(const QJSValue &close);
    Q_INVOKABLE void removeOverlay(int id);
    Q_INVOKABLE bool closeTopOverlay();
    // Narrowed to int to match the property type.
    int overlayCount() const { return int(m_overlays.size()); }

    // --- Escape hook: one slot, filled by the signed-in layer while it lives.
    void setEscapeHook(std::function<bool()> hook);
    // Takes a script function, whereas the overload above takes a C++ one; both fill the same
    // slot, so there is a single hook at a time.
    Q_INVOKABLE void setEscapeHook(const QJSValue &hook);
    Q_INVOKABLE void clearEscapeHook();
    // Calls the hook; false when none is set.
    bool callEscapeHook();

    // --- opening an address outside the application (http:, https:, mailto: only).
    Q_INVOKABLE bool openExternal(const QString &address);

    // The number has no meaning beyond being different after each bump.
    int generation() const { return m_generation; }
    // Asks for the reload (the settings view does after a change of skin).
    Q_INVOKABLE void reload();
    // Separate from reload(), which only asks: whoever carries out the reload calls this to make
    // the views rebuild.
    void bumpGeneration();

signals:
    // The preference signals fire after the field is updated, and not when a setter receives the
    // current value.
    void themeChanged();
    void scaleChanged();
    void allowedFileCategoriesChanged();
    void linkifyMessagesChanged();
    void showMessagePreviewsChanged();
    void linkPreviewsChanged();
    void chatFocusChanged();
    void spacesRailOpenChanged();
    void showFullIdsChanged();
    // Shared by all transient properties, so one change makes every binding in that group read its
    // value again.
    void transientChanged();
    // Forwarded from the question dialog, whose record is what the dialog property returns.
    void dialogChanged();
    void cropStateChanged();
    void overlaysChanged();
    void generationChanged();
    // Carries the request from reload() to whoever performs it.
    void reloadRequested();

private:
    // Writes "true" or "false". The key must be Latin-1 text and equal the one that
    // loadPreferences() reads.
    void writeFlag(const char *key, bool on);
    // The promise is taken by value, so ownership passes in with the call.
    void setCropPending(std::unique_ptr<QPromise<QVariant>> promise, const QVariant &file);

    core::LocalStorage &m_storage;
    core::Host &m_host;
    Looks &m_looks;

    // The theme and switch defaults equal what loadPreferences() makes of absent keys, so a first
    // start signals no change for them. A new default has to be changed in both places.
    QString m_theme = QStringLiteral("system");
    double m_scale = 1;
    // Empty only until the constructor has loaded the preferences; with nothing stored it then
    // holds every category.
    QStringList m_allowed;
    bool m_linkify = true;
    bool m_messagePreviews = true;
    bool m_linkPreviews = true;
    bool m_chatFocus = false;
    bool m_spacesRail = true;
    bool m_fullIds = true;

    // From here to the mobile tab, loadPreferences() touches nothing, so these values do not come
    // back from storage after a restart.
    bool m_newMessageOpen = false;
    bool m_commandOpen = false;
    QString m_profileUserId;
    bool m_browseOpen = false;
    QString m_joinSpaceId;
    QString m_createKind;
    bool m_spaceSettingsOpen = false;
    bool m_addAccountOpen = false;
    QVariantMap m_addAccountPrefill;
    bool m_securityOpen = false;
    bool m_securityLocked = false;
    // A QVariant rather than a map, so that it can also be null.
    QVariant m_gamesFocus;
    bool m_gamesWindowFromDock = false;
    QVariant m_gamesDock;
    QString m_mobilePane = QStringLiteral("list");
    QString m_mobileTab = QStringLiteral("chats");

    // Held by value, so it lives as long as the store; a question still open at the end is
    // cancelled by its own destructor.
    QuestionDialog m_dialog;
    // Non-null while a crop is waiting for its answer; the destructor relies on this test.
    std::unique_ptr<QPromise<QVariant>> m_cropPromise;
    QVariant m_cropFile;
    // A plain class without signals, so code that adds or removes entries has to emit
    // overlaysChanged itself. Ids start at 1 and are not reused, so a late removal cannot hit a
    // newer entry.
    OverlayStack m_overlays;
    // Empty when no hook is set. Calling an empty std::function throws, so it has to be tested
    // first.
    std::function<bool()> m_escapeHook;
    int m_generation = 0;
};

} // namespace quillo::app
