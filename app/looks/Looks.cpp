/*
 * Turns a skin and a theme preference into the colours and drawing rules of the views. setSkin,
 * setThemePreference and the desktop's change signal all end in resolve, which fills this palette
 * and the overlay. The getters defined here work out their answer on each call, so bindings
 * refresh only through the signals sent from these paths.
 */
#include "app/looks/Looks.h"

#include "app/looks/ColorSchemeSource.h"

namespace quillo::app {

Looks::Looks(ColorSchemeSource *scheme, QObject *parent)
    : RolePalette(parent)
    , m_scheme(scheme)
    , m_overlay(new RolePalette(this))
{
    if (scheme) {
        connect(scheme, &ColorSchemeSource::changed, this, [this] {
            if (m_preference == QLatin1String("system"))
                resolve();
        });
    }
    resolve();
}

QString Looks::spaceWord() const
{
    return tree() ? QStringLiteral("branch") : QStringLiteral("space");
}

QString Looks::spaceWordTitle() const
{
    return tree() ? QStringLiteral("Branch") : QStringLiteral("Space");
}

bool Looks::dark() const
{
    // Crisp skins keep their palette whatever the theme.
    if (m_skin == QLatin1String("crispdark"))
        return true;
    if (m_skin == QLatin1String("crisplight"))
        return false;
    return m_theme != QLatin1String("light");
}

double Looks::labelLetterSpacing() const
{
    // For the 11-pixel flat label this is 0.66 pixels.
    return flat() ? 0.06 * labelPixelSize() : 0;
}

QColor Looks::shadowColor() const
{
    if (flat())
        return dark() ? QColor(0, 0, 0, 128) : QColor(0x5a, 0x3e, 0x1e, 36);
    if (tree())
        return dark() ? QColor(0x1a, 0x0f, 0x05, 140) : QColor(0x55, 0x5e, 0x2a, 41);
    return dark() ? QColor(0, 0, 0, 115) : QColor(0x3a, 0x30, 0x22, 36);
}

int Looks::shadowOffsetY() const
{
    if (flat())
        return dark() ? 10 : 8;
    if (tree())
        return dark() ? 12 : 10;
    return 10;
}

int Looks::shadowBlur() const
{
    if (flat())
        return dark() ? 30 : 28;
    if (tree())
        return dark() ? 32 : 28;
    return 28;
}

QColor Looks::outlineColor() const
{
    if (flat())
        return dark() ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 13);
    if (tree()) {
        if (dark()) {
            // The tint follows the palette's accent, at about 6 percent opacity (15 of 255).
            QColor c = accent();
            c.setAlpha(15);
            return c;
        }
        return QColor(0x6b, 0x4a, 0x2a, 15);
    }
    return dark() ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 10);
}

QColor Looks::scrollThumb() const
{
    // Tested first because crisplight is never dark and would otherwise get the stronger alpha of
    // the next rule.
    if (m_skin == QLatin1String("crisplight"))
        return QColor(0, 0, 0, 41);
    // A dark thumb on a crispdark window would vanish, so the light rule follows the palette.
    if (!dark())
        return QColor(0, 0, 0, 46);
    return QColor(255, 255, 255, 46);
}

void Looks::setSkin(const QString &skin)
{
    // Compared after normalising, so moving between two unknown names changes nothing.
    const QString next = normalizedSkin(skin);
    if (next == m_skin)
        return;
    m_skin = next;
    emit skinChanged();
    resolve();
}

void Looks::setThemePreference(const QString &preference)
{
    m_preference = preference;
    resolve();
}

void Looks::resolve()
{
    QString theme = m_preference;
    // With no source, or one already deleted, the result is dark.
    if (theme != QLatin1String("light") && theme != QLatin1String("dark"))
        theme = (m_scheme && m_scheme->prefersLight()) ? QStringLiteral("light") : QStringLiteral("dark");
    const bool themeChange = theme != m_theme;
    // Stored before setColors, whose signal makes bindings read dark() and the shadow rules again,
    // and those depend on the theme.
    m_theme = theme;
    setColors(paletteFor(m_skin, m_theme));
    m_overlay->setColors(darkScopeFor(m_skin, m_theme));
    if (themeChange)
        emit themeChanged();
}

} // namespace quillo::app
