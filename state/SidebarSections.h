#pragma once

#include "client/rooms/SidebarPrefs.h"

namespace quillo::state {

// The changes a user makes to the home list's sections. Each answers whether anything changed.

// Swaps the key with its neighbour in `order` (delta -1 or +1); other keys count as neighbours.
bool moveSection(client::SidebarPrefs &prefs, const QString &key, int delta);
bool toggleSectionFolded(client::SidebarPrefs &prefs, const QString &key);
// Refuses to hide a section while at most one entry of `order` is shown.
bool toggleSectionHidden(client::SidebarPrefs &prefs, const QString &key);
int shownSectionCount(const client::SidebarPrefs &prefs);

} // namespace quillo::state
