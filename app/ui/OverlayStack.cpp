#include "app/ui/OverlayStack.h"

namespace quillo::app {

int OverlayStack::push(Close close)
{
    const int id = m_nextId++;
    m_entries.append({ id, std::move(close) });
    return id;
}

void OverlayStack::remove(int id)
{
    m_entries.removeIf([id](const Entry &e) { return e.id == id; });
}

bool OverlayStack::closeTop()
{
    if (m_entries.isEmpty())
        return false;
    // Copied: the close may remove its own entry while running.
    const Close close = m_entries.last().close;
    if (close)
        close();
    return true;
}

} // namespace quillo::app
