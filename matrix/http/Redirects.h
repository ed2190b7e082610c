#pragma once

#include <QUrl>

namespace quillo::matrix {

// Whether two addresses share scheme, host and port (the default port of the scheme counts).
bool sameOrigin(const QUrl &a, const QUrl &b);

// Where a followed redirect may lead: an https address, or the homeserver's own origin. Plain
// http elsewhere would let anyone on the way read or swap the file.
bool redirectAllowed(const QUrl &target, const QUrl &homeserver);

} // namespace quillo::matrix
