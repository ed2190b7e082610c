#pragma once

#include <QString>

namespace quillo::core {

// Values that are ours to choose. Each can be overridden from the environment so that
// tests and staging builds point elsewhere without a rebuild.
struct AppSettings
{
    QString productName;     // "Quillo Chat"
    QString version;         // "0.9.0"
    QString workspaceDomain; // hosted workspaces live at https://{shortname}.{workspaceDomain}
    QString releaseInfoUrl;  // JSON with `version` and `url`
    QString permalinkBase;   // Matrix navigation permalinks: {permalinkBase}/#/{id}
    QString websiteUrl;      // the maker's web site

    static const AppSettings &get();
};

} // namespace quillo::core
