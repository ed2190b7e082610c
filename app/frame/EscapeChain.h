#pragma once

#include <Qt>

namespace quillo::app {

class Router;
class UiStore;

// The application-wide Escape key: closes the newest thing that is open and answers whether
// anything applied (the key is then consumed).
bool handleEscape(UiStore &ui, Router &router);

// Escape and the zoom keys, seen before any view. Answers whether the key was consumed.
bool handleAppKey(UiStore &ui, Router &router, int key, Qt::KeyboardModifiers modifiers);

} // namespace quillo::app
