#pragma once

#include <QString>

namespace quillo::app {

// What a person typed as server, made into a homeserver address: a workspace shortname
// (letters, digits and "-", but not "localhost") becomes https://{name}.{workspaceDomain};
// anything else is an address that gets "https://" unless it has a scheme, and loses
// trailing slashes.
QString resolveHomeserver(const QString &typed, const QString &workspaceDomain);

// How a server is shown in a form: a hosted workspace address shows only its shortname.
QString displayServer(const QString &server, const QString &workspaceDomain);

// "Quillo Chat Linux", "Quillo Chat macOS", ...: the device name sent at sign-in.
QString deviceDisplayName();
// The system word for a QSysInfo kernel and product type ("linux", "darwin", "macos", ...).
QString systemName(const QString &kernelType, const QString &productType);

} // namespace quillo::app
