#include "app/ui/Zoom.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillo::app {

namespace {
constexpr std::array<double, 4> ZOOM_STEPS { 0.9, 1.0, 1.15, 1.3 };
// Distances in thousandths, so that a zoom midway between two steps is a true tie.
constexpr std::array<long, 4> STEP_MILLIS { 900, 1000, 1150, 1300 };
} // namespace

double sanitizeScale(double value)
{
    if (!std::isfinite(value) || value <= 0)
        return 1;
    return std::clamp(value, ZOOM_MIN, ZOOM_MAX);
}

double sanitizeScaleText(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? sanitizeScale(value) : 1;
}

double zoomStep(double current, bool up)
{
    const long millis = std::isfinite(current) ? std::lround(std::clamp(current, 0.0, 10.0) * 1000) : 1000;
    size_t nearest = 0;
    for (size_t i = 1; i < STEP_MILLIS.size(); ++i) {
        // Strictly closer only, so a tie keeps the smaller step.
        if (std::abs(STEP_MILLIS[i] - millis) < std::abs(STEP_MILLIS[nearest] - millis))
            nearest = i;
    }
    if (up)
        return ZOOM_STEPS[std::min(nearest + 1, ZOOM_STEPS.size() - 1)];
    return ZOOM_STEPS[nearest == 0 ? 0 : nearest - 1];
}

std::optional<double> zoomForKey(int key, Qt::KeyboardModifiers modifiers, double current)
{
    // On macOS Qt reports Command as Control and Control as Meta.
    if (!(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) || (modifiers & Qt::AltModifier))
        return std::nullopt;
    switch (key) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return zoomStep(current, true);
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return zoomStep(current, false);
    case Qt::Key_0:
        return 1.0;
    default:
        return std::nullopt;
    }
}

} // namespace quillo::app
