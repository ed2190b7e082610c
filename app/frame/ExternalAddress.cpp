#include "app/frame/ExternalAddress.h"

#include "core/Host.h"

namespace quillo::app {

bool isExternalAddress(const QString &address)
{
    for (const char *scheme : { "http:", "https:", "mailto:" }) {
        if (address.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool openExternalAddress(core::Host &host, const QString &address)
{
    if (!isExternalAddress(address))
        return false;
    return host.openExternal(address);
}

} // namespace quillo::app
