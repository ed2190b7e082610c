#pragma once

#include <QString>
#include <Qt>
#include <optional>

namespace quillo::app {

inline constexpr double ZOOM_MIN = 0.8;
inline constexpr double ZOOM_MAX = 1.4;

// A stored or requested zoom: anything but a finite number above 0 reads as 1, the rest
// is clamped to ZOOM_MIN .. ZOOM_MAX.
double sanitizeScale(double value);
// The stored text; absent or not a number reads as 1.
double sanitizeScaleText(const QString &text);

// One zoom-key step from `current`: starts at the nearest step (the smaller on a tie) and
// stops at the ends.
double zoomStep(double current, bool up);

// The zoom a key press asks for, or nothing when the key is not a zoom key. Command or
// Control must be held, Option/Alt must not.
std::optional<double> zoomForKey(int key, Qt::KeyboardModifiers modifiers, double current);

} // namespace quillo::app
