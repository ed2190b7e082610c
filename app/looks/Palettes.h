#pragma once

#include <QColor>
#include <QString>

namespace quillo::app {

// The colour roles every view draws with.
struct RoleColors {
    QColor rail, sidebar, app, panel, elevated, divider, ink, inkMuted, accent, accentHover, presence,
        mention;
};

// The recognised skins; anything else stored gives the plain look ("classic").
bool isKnownSkin(const QString &skin);
QString normalizedSkin(const QString &stored);

// The palette of the first matching row for a skin and a resolved theme ("light"/"dark").
RoleColors paletteFor(const QString &skin, const QString &theme);
// The same inside a dark scope (floating surfaces): outside the light theme, skins other
// than "crisplight" and "branchy" take the classic dark surface and text colours.
RoleColors darkScopeFor(const QString &skin, const QString &theme);

} // namespace quillo::app
