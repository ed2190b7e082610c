#pragma once

#include <QObject>

namespace quillo::app {

// The desktop's light/dark preference. Platforms plug in their own source (the freedesktop
// portal on Linux); without an answer the preference is "no light", which gives dark.
class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool prefersLight() const = 0;

signals:
    void changed();
};

} // namespace quillo::app
