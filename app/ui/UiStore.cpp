/*
 * Loads the interface preferences from local storage, keeps them in memory and writes them back
 * through the setters. The constructor runs loadPreferences(), which can run again later and
 * signals just the values that differ. A setter normalizes its input where needed, writes storage,
 * then updates the field and emits if the value changed. The theme is also passed on to Looks, and
 * the allowed categories serve the file check.
 */
#include "app/ui/UiStore.h"

#include "app/frame/ExternalAddress.h"
#include "app/looks/Looks.h"
#include "app/ui/FileCategories.h"
#include "app/ui/Zoom.h"
#include "core/LocalStorage.h"

#include <QUrl>

namespace quillo::app {

namespace {
// The switch setters that go through writeFlag() spell their keys again as literals, so a renamed
// key has to change in both places, or the saved value is no longer read back.
const QString KEY_THEME = QStringLiteral("quillo.theme");
const QString KEY_SCALE = QStringLiteral("quillo.scale");
const QString KEY_ALLOWED = QStringLiteral("quillo.allowedFileCategories");
const QString KEY_KNOWN = QStringLiteral("quillo.knownFileCategories");
const QString KEY_LINKIFY = QStringLiteral("quillo.linkifyMessages");
const QString KEY_MESSAGE_PREVIEWS = QStringLiteral("quillo.showMessagePreviews");
const QString KEY_LINK_PREVIEWS = QStringLiteral("quillo.linkPreviews");
const QString KEY_CHAT_FOCUS = QStringLiteral("quillo.chatFocus");
const QString KEY_SPACES_RAIL = QStringLiteral("quillo.spacesRailOpen");
const QString KEY_FULL_IDS = QStringLiteral("quillo.showFullIds");

QString normalizedTheme(const QString &value)
{
    // The match is exact and case-sensitive: "Dark", an empty text and an absent key all become
    // "system".
    if (value == QLatin1String("light") || value == QLatin1String("dark"))
        return value;
    return QStringLiteral("system");
}

// The scale is stored as plain decimal text ("1.15", not "1.1499999").
QString scaleText(double value)
{
    return QString::number(value, 'g', 6);
}
} // namespace

UiStore::UiStore(core::LocalStorage &storage, core::Host &host, Looks &looks, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_host(host)
    , m_looks(looks)
{
    connect(&m_dialog, &QuestionDialog::changed, this, &UiStore::dialogChanged);
    loadPreferences();
}

UiStore::~UiStore()
{
    // Pending crop callers get their cancelled answer before the store goes.
    if (m_cropPromise)
        resolveCrop(QVariant());
}

void UiStore::loadPreferences()
{
    const QString theme = normalizedTheme(m_storage.getItem(KEY_THEME));
    if (theme != m_theme) {
        m_theme = theme;
        emit themeChanged();
    }
    // Passed on even when the theme did not change, since on first load m_theme already holds
    // "system" and Looks would otherwise hear nothing.
    m_looks.setThemePreference(m_theme);

    const double scale = sanitizeScaleText(m_storage.getItem(KEY_SCALE));
    if (scale != m_scale) {
        m_scale = scale;
        emit scaleChanged();
    }

    // Both lists must be read before the known list is overwritten below, or a category new to
    // this build would look already known and stay off.
    const std::optional<QStringList> storedAllowed = parseIdList(m_storage.getItem(KEY_ALLOWED));
    const QStringList allowed
        = mergeAllowedCategories(storedAllowed, parseIdList(m_storage.getItem(KEY_KNOWN)));
    m_storage.setItem(KEY_KNOWN, writeIdList(allFileCategoryIds()));
    // Without a stored choice nothing is written, so such a device keeps following the full table.
    if (storedAllowed)
        m_storage.setItem(KEY_ALLOWED, writeIdList(allowed));
    if (allowed != m_allowed) {
        m_allowed = allowed;
        emit allowedFileCategoriesChanged();
    }

    // Assigns before emitting, so a slot that reads the property sees the new value.
    auto readSwitch = [this](bool &field, bool value, void (UiStore::*signal)()) {
        if (field != value) {
            field = value;
            emit(this->*signal)();
        }
    };
    // Comparing with "false" makes an absent or odd value count as on. Chat focus compares with
    // "1" instead, so it is off by default.
    readSwitch(m_linkify, m_storage.getItem(KEY_LINKIFY) != QLatin1String("false"),
        &UiStore::linkifyMessagesChanged);
    readSwitch(m_messagePreviews, m_storage.getItem(KEY_MESSAGE_PREVIEWS) != QLatin1String("false"),
        &UiStore::showMessagePreviewsChanged);
    readSwitch(m_linkPreviews, m_storage.getItem(KEY_LINK_PREVIEWS) != QLatin1String("false"),
        &UiStore::linkPreviewsChanged);
    readSwitch(
        m_chatFocus, m_storage.getItem(KEY_CHAT_FOCUS) == QLatin1String("1"), &UiStore::chatFocusChanged);
    readSwitch(m_spacesRail, m_storage.getItem(KEY_SPACES_RAIL) != QLatin1String("false"),
        &UiStore::spacesRailOpenChanged);
    readSwitch(
        m_fullIds, m_storage.getItem(KEY_FULL_IDS) != QLatin1String("false"), &UiStore::showFullIdsChanged);
}

void UiStore::setTheme(const QString &value)
{
    const QString theme = normalizedTheme(value);
    // Written before the equality check, so an unusable stored text is replaced even when the
    // theme in memory stays the same.
    m_storage.setItem(KEY_THEME, theme);
    m_looks.setThemePreference(theme);
    if (theme == m_theme)
        return;
    m_theme = theme;
    emit themeChanged();
}

void UiStore::setScale(double value)
{
    // The sanitized value is what gets stored, compared and signalled, so a caller may read back a
    // different number than it passed.
    const double scale = sanitizeScale(value);
    m_storage.setItem(KEY_SCALE, scaleText(scale));
    if (scale == m_scale)
        return;
    m_scale = scale;
    emit scaleChanged();
}

void UiStore::setAllowedFileCategories(const QStringList &ids)
{
    // Duplicates are dropped and the first occurrence keeps its place. Order counts in the
    // comparison below, so the same ids rearranged are signalled as a change.
    QStringList unique;
    for (const QString &id : ids) {
        if (!unique.contains(id))
            unique << id;
    }
    m_storage.setItem(KEY_ALLOWED, writeIdList(unique));
    if (unique == m_allowed)
        return;
    m_allowed = unique;
    emit allowedFileCategoriesChanged();
}

QVariantList UiStore::fileCategoriesTable() const
{
    QVariantList rows;
    for (const FileCategory &c : fileCategories()) {
        rows << QVariantMap { { QStringLiteral("id"), c.id }, { QStringLiteral("label"), c.label },
            { QStringLiteral("extensions"), c.extensions } };
    }
    return rows;
}

bool UiStore::isFileAllowed(const QVariant &file) const
{
    QString name;
    // A URL yields its file name without query or fragment. Other values are read as text and cut
    // after the last slash: "docs/a.PDF" gives "a.PDF", and a name without a slash stays whole.
    if (file.typeId() == QMetaType::QUrl)
        name = file.toUrl().fileName();
    else
        name = file.toString().section(u'/', -1);
    // The namespace is spelled out because the member of the same name hides the free function.
    return app::isFileAllowed(m_allowed, name);
}

void UiStore::writeFlag(const char *key, bool on)
{
    m_storage.setItem(QLatin1String(key), on ? QStringLiteral("true") : QStringLiteral("false"));
}

void UiStore::setLinkifyMessages(bool on)
{
    writeFlag("quillo.linkifyMessages", on);
    if (on != m_linkify) {
        m_linkify = on;
        emit linkifyMessagesChanged();
    }
}

void UiStore::setShowMessagePreviews(bool on)
{
    writeFlag("quillo.showMessagePreviews", on);
    if (on != m_messagePreviews) {
        m_messagePreviews = on;
        emit showMessagePreviewsChanged();
    }
}

void UiStore::setLinkPreviews(bool on)
{
    writeFlag("quillo.linkPreviews", on);
    if (on != m_linkPreviews) {
        m_linkPreviews = on;
        emit linkPreviewsChanged();
    }
}

void UiStore::setChatFocus(bool on)
{
    // Stored as "1" or "0", unlike the other switches, because loadPreferences() tests for "1";
    // writing "true" would read back as off.
    m_storage.setItem(KEY_CHAT_FOCUS, on ? QStringLiteral("1") : QStringLiteral("0"));
    if (on != m_chatFocus) {
        m_chatFocus = on;
        emit chatFocusChanged();
    }
}

void UiStore::toggleChatFocus()
{
    setChatFocus(!m_chatFocus);
}

void UiStore::toggleSpacesRail()
{
    // Flipped first, so that the new state is the one written. A toggle is a change by definition,
    // so the signal needs no comparison.
    m_spacesRail = !m_spacesRail;
    writeFlag("quillo.spacesRailOpen", m_spacesRail);
    emit spacesRailOpenChanged();
}

void UiStore::setShowFullIds(bool on)
{
    writeFlag("quillo.showFullIds", on);
    if (on != m_fullIds) {
        m_fullIds = on;
        emit showFullIdsChanged();
    }
}

bool UiStore::openExternal(const QString &address)
{
    return openExternalAddress(m_host, address);
}

void UiStore::reload()
{
    // Changes nothing here; the work is left to whoever is connected to the signal.
    emit reloadRequested();
}

void UiStore::bumpGeneration()
{
    // Raised before the signal, so views that rebuild on it read the new number.
    ++m_generation;
    emit generationChanged();
}

} // namespace quillo::app
