#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <functional>

namespace quillo::client {

// The platform a device name suggests: "web", "macos", "windows", "ios", "android", "linux"
// or "unknown" (the web test comes first: "Chrome on macOS" is "web").
QString devicePlatform(const QString &name);

// Device records from a /devices answer: `id`, `name` (else the id), `lastSeenTs` (when
// known), `isCurrent`, `verified` (by `isVerified`) and `platform`; the most recently seen
// first, a missing time counting as 0.
QVariantList deviceRecords(const QJsonObject &answer, const QString &currentDeviceId,
    const std::function<bool(const QString &deviceId)> &isVerified);

// The ids that /delete_devices may be sent: no empty ones and never this device.
QStringList deletableDevices(const QStringList &ids, const QString &currentDeviceId);

} // namespace quillo::client
