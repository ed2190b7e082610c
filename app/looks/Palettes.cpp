/*
 * Looks up the colours for a skin and theme in a fixed table of hex rows. rowFor picks the row,
 * toColors turns its text into colours, and darkScopeFor patches the result for floating surfaces.
 * Nothing is kept between calls, so equal arguments give equal palettes.
 */
#include "app/looks/Palettes.h"

namespace quillo::app {

namespace {

// The rows below are filled by position, so a new or moved field must be matched in each row.
struct Row {
    const char *rail, *sidebar, *app, *panel, *elevated, *divider, *ink, *inkMuted, *accent, *accentHover;
};

constexpr Row CLASSIC_DARK { "#100f12", "#161519", "#1b1a1f", "#242229", "#2a2832", "#2e2c35", "#ededee",
    "#9b99a3", "#f59e0b", "#fbbf24" };
constexpr Row CLASSIC_LIGHT { "#e7e1d7", "#efe9e0", "#f6f1e9", "#fcf9f4", "#fff", "#e4ddd1", "#201e1a",
    "#6b6358", "#d97e00", "#b86a00" };
constexpr Row CRISP_LIGHT { "#ebe5db", "#f2eee6", "#fdfbf7", "#ffffff", "#ffffff", "#e7e0d4", "#1c1a17",
    "#6c6358", "#c77400", "#a86200" };
constexpr Row CRISP_DARK { "#0b0b0d", "#131316", "#18171b", "#201f24", "#26252b", "#312f38", "#ececed",
    "#9a98a3", "#f59e0b", "#fbbf24" };
constexpr Row TREE_DARK { "#14100b", "#1b1610", "#1a1611", "#241d14", "#2b2218", "#36291c", "#f1eadf",
    "#a99784", "#f59e0b", "#fbbf24" };
constexpr Row TREE_LIGHT { "#d2d9c4", "#dee5d2", "#ebefe2", "#f3f6ea", "#f7faf0", "#cbd4be", "#2a3022",
    "#5d6650", "#b06708", "#934f06" };

const Row &rowFor(const QString &skin, const QString &theme)
{
    // Theme text other than light counts as dark.
    const bool light = theme == QLatin1String("light");
    // Skin rows win over the theme.
    if (skin == QLatin1String("crisplight"))
        return CRISP_LIGHT;
    if (skin == QLatin1String("crispdark"))
        return CRISP_DARK;
    if (skin == QLatin1String("branchy") || skin == QLatin1String("simple"))
        return light ? TREE_LIGHT : TREE_DARK;
    // Unknown names land here too, classic among them.
    return light ? CLASSIC_LIGHT : CLASSIC_DARK;
}

// The order must follow RoleColors, as the list is positional. The last two colours are the same
// for each skin and so have no column in Row.
RoleColors toColors(const Row &r)
{
    return { QColor(QLatin1String(r.rail)), QColor(QLatin1String(r.sidebar)), QColor(QLatin1String(r.app)),
        QColor(QLatin1String(r.panel)), QColor(QLatin1String(r.elevated)), QColor(QLatin1String(r.divider)),
        QColor(QLatin1String(r.ink)), QColor(QLatin1String(r.inkMuted)), QColor(QLatin1String(r.accent)),
        QColor(QLatin1String(r.accentHover)), QColor(0x2b, 0xac, 0x76), QColor(0xe5, 0x48, 0x4d) };
}

} // namespace

bool isKnownSkin(const QString &skin)
{
    return skin == QLatin1String("crisplight") || skin == QLatin1String("crispdark")
        || skin == QLatin1String("branchy") || skin == QLatin1String("simple");
}

// The match is exact, so Branchy with a capital gives classic.
QString normalizedSkin(const QString &stored)
{
    return isKnownSkin(stored) ? stored : QStringLiteral("classic");
}

RoleColors paletteFor(const QString &skin, const QString &theme)
{
    return toColors(rowFor(skin, theme));
}

RoleColors darkScopeFor(const QString &skin, const QString &theme)
{
    RoleColors colors = paletteFor(skin, theme);
    if (theme == QLatin1String("light") || skin == QLatin1String("crisplight")
        || skin == QLatin1String("branchy"))
        return colors;
    // For simple in the dark theme, panel turns from #241d14 to #242229 while accent and rail keep
    // their values.
    const RoleColors dark = toColors(CLASSIC_DARK);
    colors.ink = dark.ink;
    colors.inkMuted = dark.inkMuted;
    colors.divider = dark.divider;
    colors.panel = dark.panel;
    colors.elevated = dark.elevated;
    return colors;
}

} // namespace quillo::app
