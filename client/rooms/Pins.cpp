#include "client/rooms/Pins.h"

#include "matrix/rooms/Room.h"

#include <QJsonArray>

namespace quillo::client {

using namespace Qt::StringLiterals;

QStringList pinnedEventIds(const matrix::Room &room)
{
    QStringList ids;
    const QJsonValue pinned = room.state().content(u"m.room.pinned_events"_s).value("pinned"_L1);
    for (const QJsonValue &id : pinned.toArray()) {
        if (id.isString() && !id.toString().isEmpty())
            ids.append(id.toString());
    }
    return ids;
}

} // namespace quillo::client
