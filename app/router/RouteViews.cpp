#include "app/router/RouteViews.h"

#include <QFile>

namespace quillo::app {

namespace {
struct RouteView {
    const char *route;
    const char *resource; // path inside the program's resources
};

// Views living in later modules are looked up by resource, so they plug in when they exist.
constexpr RouteView VIEWS[] = {
    { "login", ":/Quillo/App/auth/LoginView.qml" },
    { "home", ":/Quillo/Home/HomeView.qml" },
    { "settings", ":/Quillo/Settings/SettingsView.qml" },
};

const char *const EMPTY_FRAME = "qrc:/Quillo/App/EmptyFrame.qml";
} // namespace

QUrl routeViewSource(const QString &routeName)
{
    for (const RouteView &view : VIEWS) {
        if (routeName == QLatin1String(view.route) && QFile::exists(QLatin1String(view.resource)))
            return QUrl(QLatin1String("qrc") + QLatin1String(view.resource));
    }
    return QUrl(QLatin1String(EMPTY_FRAME));
}

} // namespace quillo::app
