#pragma once

#include "matrix/api/ServerSupport.h"

#include <QJsonObject>

namespace quillo::matrix {

// The sync filter: `timelineLimit` events per room, unread counts per thread where the server
// has them (older servers refuse filter fields they do not know), all members (not lazy-loaded,
// so names and member counts are right from the first batch).
QJsonObject syncFilter(int timelineLimit, const ServerSupport &support);

} // namespace quillo::matrix
