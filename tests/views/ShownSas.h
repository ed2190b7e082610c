#pragma once

// The emoji the verification dialog shows, in the driver's `SAS` line format, or "" while it
// shows none.
#include "HomeHarness.h"

namespace quillo::test {

inline QString shownSas(HomeHarness &h)
{
    QStringList emoji;
    for (int i = 0; i < 7; ++i) {
        const QQuickItem *tile = h.find(QStringLiteral("verificationEmoji%1").arg(i));
        if (!tile || !tile->isVisible())
            return {};
        emoji << tile->property("symbol").toString() + u' ' + tile->property("name").toString();
    }
    return QStringLiteral("SAS\t") + emoji.join(u'\t');
}

} // namespace quillo::test
