#pragma once

#include <QString>
#include <QUrl>

namespace quillo::app {

// The view of each route. A route whose view is not built into this program shows the
// empty frame.
QUrl routeViewSource(const QString &routeName);

} // namespace quillo::app
