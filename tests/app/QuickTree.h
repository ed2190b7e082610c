#pragma once

#include <QQuickItem>

namespace quillo::test {

// An item by object name, through the drawn tree as well: a Repeater's rows have no object parent.
inline QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    if (auto *found = from->findChild<QQuickItem *>(name))
        return found;
    for (QQuickItem *child : from->childItems())
        if (auto *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace quillo::test
