/*
 * Loads the fonts of the asset table into Qt's font database and builds the ordered family list
 * for the interface. Registration comes before applyInterfaceFont, so that a bundled family can be
 * found by name.
 */
#include "shell/assettable/Fonts.h"

#include "core/Logging.h"
#include "shell/assettable/AssetTable.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace quillo::shell {

QStringList registerAssetFonts(const AssetTable &table)
{
    QStringList families;
    for (const QString &key : table.keysUnder(u"/fonts/")) {
        const auto bytes = table.read(key);
        // A failed read gives -1, as Qt does for data it cannot load, so one test covers both.
        const int id = bytes ? QFontDatabase::addApplicationFontFromData(*bytes) : -1;
        if (id < 0) {
            qCWarning(lcShell) << "font asset not usable:" << key;
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            // Several files, such as regular and bold, can report the same family.
            if (!families.contains(family))
                families.append(family);
        }
    }
    return families;
}

QStringList interfaceFontFamilies()
{
    QStringList families{QStringLiteral("Inter")};
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!system.isEmpty() && !families.contains(system))
        families.append(system);
    for (const char *name : {"Segoe UI", "Roboto", "Helvetica Neue", "Arial"}) {
        const QString family = QString::fromLatin1(name);
        // Avoids repeats: with Roboto as system font the list is Inter, Roboto, Segoe UI,
        // Helvetica Neue, Arial.
        if (!families.contains(family))
            families.append(family);
    }
    return families;
}

void applyInterfaceFont()
{
    // Starts from the current font, so its size and other attributes are kept.
    QFont font = QGuiApplication::font();
    font.setFamilies(interfaceFontFamilies());
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);
}

} // namespace quillo::shell
