#pragma once

#include "app/looks/ColorSchemeSource.h"

#include <QDBusVariant>

namespace quillo::app {

// Reads org.freedesktop.appearance color-scheme from the desktop portal and follows its
// changes. No session bus or no portal leaves the preference unset (dark).
class PortalColorScheme : public ColorSchemeSource {
    Q_OBJECT
public:
    // The look must be known before the first frame, but a stuck bus must not hold the start:
    // the first read waits at most `readTimeoutMs`.
    static constexpr int READ_TIMEOUT_MS = 300;
    explicit PortalColorScheme(QObject *parent = nullptr, int readTimeoutMs = READ_TIMEOUT_MS);
    bool prefersLight() const override { return m_light; }

    // The portal's value: 1 prefers dark, 2 prefers light, anything else no preference.
    // The value may arrive wrapped in one or two variants.
    static bool isLightValue(const QVariant &value);

private slots:
    void onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    void setLight(bool light);
    bool m_light = false;
};

} // namespace quillo::app
