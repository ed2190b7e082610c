#pragma once

#include <QJsonObject>

namespace quillo::matrix {

// The sync filter: `timelineLimit` events per room, unread counts per thread, all members
// (not lazy-loaded, so names and member counts are right from the first batch).
QJsonObject syncFilter(int timelineLimit);

} // namespace quillo::matrix
