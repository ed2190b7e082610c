/*
 * Provides the application's fixed name and version, and four addresses that environment variables
 * can replace.
 */
#include "core/AppSettings.h"

#include <QtGlobal>

namespace quillo::core {

namespace {
QString fromEnv(const char *name, const char *fallback)
{
    // A variable set to an empty string counts as unset.
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}
} // namespace

const AppSettings &AppSettings::get()
{
    // Built on the first call, so later changes to the environment have no effect. The values
    // follow the order of the struct's fields.
    static const AppSettings settings{
        QStringLiteral("Quillo Chat"),
        QStringLiteral("0.9.0"),
        fromEnv("QUILLO_WORKSPACE_DOMAIN", "quillo.chat"),
        fromEnv("QUILLO_RELEASE_INFO_URL", "https://quillo.chat/release.json"),
        fromEnv("QUILLO_PERMALINK_BASE", "https://matrix.to"),
        fromEnv("QUILLO_WEBSITE_URL", "https://quillo.chat"),
    };
    return settings;
}

} // namespace quillo::core
