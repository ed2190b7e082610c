#include "app/frame/EscapeChain.h"

#include "app/router/Router.h"
#include "app/ui/UiStore.h"
#include "app/ui/Zoom.h"

namespace quillo::app {

bool handleEscape(UiStore &ui, Router &router)
{
    if (ui.closeTopOverlay())
        return true;
    if (ui.commandOpen()) {
        ui.closeCommand();
        return true;
    }
    if (ui.newMessageOpen()) {
        ui.closeNewMessage();
        return true;
    }
    if (ui.browseOpen()) {
        ui.closeBrowse();
        return true;
    }
    if (ui.securityOpen()) {
        ui.closeSecurity(); // stays open while locked, but the key is still taken
        return true;
    }
    if (ui.callEscapeHook())
        return true;
    // Last on the home view: leave chat focus mode.
    if (router.name() == QLatin1String("home") && ui.chatFocus()) {
        ui.setChatFocus(false);
        return true;
    }
    if (router.name() == QLatin1String("settings")) {
        router.go(QStringLiteral("home"));
        return true;
    }
    return false;
}

bool handleAppKey(UiStore &ui, Router &router, int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Escape)
        return handleEscape(ui, router);
    if (const std::optional<double> zoom = zoomForKey(key, modifiers, ui.scale())) {
        ui.setScale(*zoom);
        return true;
    }
    return false;
}

} // namespace quillo::app
