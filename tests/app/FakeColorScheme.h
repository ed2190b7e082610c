#pragma once

#include "app/looks/ColorSchemeSource.h"

namespace quillo::test {

// A desktop whose light/dark preference the test flips.
class FakeColorScheme : public app::ColorSchemeSource {
    Q_OBJECT
public:
    using app::ColorSchemeSource::ColorSchemeSource;
    bool prefersLight() const override { return light; }
    void set(bool prefersLight)
    {
        light = prefersLight;
        emit changed();
    }
    bool light = false;
};

} // namespace quillo::test
