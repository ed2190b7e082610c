/*
 * Edits the order, folded and hidden lists of a preferences value in place. The bool results suit
 * SidebarPrefsSync::change(), which drops an edit that answers false.
 */
#include "state/SidebarSections.h"

namespace quillo::state {

bool moveSection(client::SidebarPrefs &prefs, const QString &key, int delta)
{
    const qsizetype at = prefs.order.indexOf(key);
    if (at < 0 || (delta != -1 && delta != 1))
        return false;
    const qsizetype to = at + delta;
    if (to < 0 || to >= prefs.order.size())
        return false;
    // Moving b by +1 turns [a, b, c] into [a, c, b].
    prefs.order.swapItemsAt(at, to);
    return true;
}

bool toggleSectionFolded(client::SidebarPrefs &prefs, const QString &key)
{
    if (prefs.folded.contains(key))
        prefs.folded.removeAll(key);
    else
        prefs.folded << key;
    return true;
}

int shownSectionCount(const client::SidebarPrefs &prefs)
{
    int shown = 0;
    for (const QString &key : prefs.order) {
        if (!prefs.hidden.contains(key))
            ++shown;
    }
    return shown;
}

bool toggleSectionHidden(client::SidebarPrefs &prefs, const QString &key)
{
    if (prefs.hidden.contains(key)) {
        prefs.hidden.removeAll(key);
        return true;
    }
    // With three keys in the order and two hidden, the count is 1 and hiding the last is refused.
    if (shownSectionCount(prefs) <= 1)
        return false;
    prefs.hidden << key;
    return true;
}

} // namespace quillo::state
