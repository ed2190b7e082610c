#pragma once

#include "app/looks/RolePalette.h"

#include <QPointer>

namespace quillo::app {

class ColorSchemeSource;

// The look every view draws with: the skin (fixed until the next reload), the resolved theme,
// the colour roles (inherited), the roles inside dark scopes (`overlay`) and the skin rules.
class Looks : public RolePalette {
    Q_OBJECT
    Q_PROPERTY(QString skin READ skin NOTIFY skinChanged)
    Q_PROPERTY(bool branchy READ branchy NOTIFY skinChanged)
    Q_PROPERTY(bool simple READ simple NOTIFY skinChanged)
    Q_PROPERTY(bool tree READ tree NOTIFY skinChanged)
    Q_PROPERTY(bool flat READ flat NOTIFY skinChanged)
    Q_PROPERTY(QString spaceWord READ spaceWord NOTIFY skinChanged)
    Q_PROPERTY(QString spaceWordTitle READ spaceWordTitle NOTIFY skinChanged)
    // "light" or "dark": the preference with "system" resolved.
    Q_PROPERTY(QString theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY colorsChanged)
    Q_PROPERTY(quillo::app::RolePalette *overlay READ overlay CONSTANT)
    // Skin rules besides colour.
    Q_PROPERTY(int radiusLarge READ radiusLarge NOTIFY skinChanged)
    Q_PROPERTY(int radiusMedium READ radiusMedium NOTIFY skinChanged)
    Q_PROPERTY(int radiusSmall READ radiusSmall NOTIFY skinChanged)
    Q_PROPERTY(bool labelUppercase READ labelUppercase NOTIFY skinChanged)
    Q_PROPERTY(int labelPixelSize READ labelPixelSize NOTIFY skinChanged)
    Q_PROPERTY(double labelLetterSpacing READ labelLetterSpacing NOTIFY skinChanged)
    Q_PROPERTY(double messageLineHeight READ messageLineHeight NOTIFY skinChanged)
    Q_PROPERTY(QColor shadowColor READ shadowColor NOTIFY colorsChanged)
    Q_PROPERTY(int shadowOffsetY READ shadowOffsetY NOTIFY colorsChanged)
    Q_PROPERTY(int shadowBlur READ shadowBlur NOTIFY colorsChanged)
    Q_PROPERTY(QColor outlineColor READ outlineColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor scrollThumb READ scrollThumb NOTIFY colorsChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
public:
    // `scheme` may be null (no desktop preference: dark).
    explicit Looks(ColorSchemeSource *scheme, QObject *parent = nullptr);

    QString skin() const { return m_skin; }
    bool branchy() const { return m_skin == QLatin1String("branchy"); }
    bool simple() const { return m_skin == QLatin1String("simple"); }
    bool tree() const { return branchy() || simple(); }
    bool flat() const
    {
        return m_skin == QLatin1String("crisplight") || m_skin == QLatin1String("crispdark");
    }
    QString spaceWord() const;
    QString spaceWordTitle() const;
    QString theme() const { return m_theme; }
    bool dark() const;
    RolePalette *overlay() const { return m_overlay; }

    int radiusLarge() const { return flat() ? 8 : 12; }
    int radiusMedium() const { return flat() ? 6 : 8; }
    int radiusSmall() const { return flat() ? 5 : 6; }
    bool labelUppercase() const { return flat(); }
    int labelPixelSize() const { return flat() ? 11 : 12; }
    double labelLetterSpacing() const; // pixels
    double messageLineHeight() const { return flat() ? 1.5 : 1.45; }
    QColor shadowColor() const;
    int shadowOffsetY() const;
    int shadowBlur() const;
    QColor outlineColor() const;
    QColor scrollThumb() const;
    QString fontFamily() const { return QStringLiteral("Inter"); }

    // Set at start and on reload only; any unknown value gives the plain look.
    void setSkin(const QString &skin);
    // "system", "light" or "dark"; "system" follows the desktop live.
    void setThemePreference(const QString &preference);
    QString themePreference() const { return m_preference; }

signals:
    void skinChanged();
    void themeChanged();

private:
    void resolve();

    QPointer<ColorSchemeSource> m_scheme;
    RolePalette *m_overlay;
    QString m_skin = QStringLiteral("branchy");
    QString m_preference = QStringLiteral("system");
    QString m_theme = QStringLiteral("dark");
};

} // namespace quillo::app
