#pragma once

#include <QStringList>

namespace quillo::shell {

class AssetTable;

// Registers every font under "/fonts/" of the table with the application; answers the families
// that were added. Unreadable entries are skipped.
QStringList registerAssetFonts(const AssetTable &table);

// Inter first, then the system interface font and the usual sans-serif faces.
QStringList interfaceFontFamilies();

// Sets the application font to the interface families (call after registerAssetFonts).
void applyInterfaceFont();

} // namespace quillo::shell
