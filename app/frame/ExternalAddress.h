#pragma once

#include <QString>

namespace quillo::core {
class Host;
}

namespace quillo::app {

// Whether an address may leave the application: http:, https: or mailto: in any letter case.
bool isExternalAddress(const QString &address);
// Opens such an address through the host; anything else is ignored. Answers whether it went.
bool openExternalAddress(core::Host &host, const QString &address);

} // namespace quillo::app
