#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace quillo::views {

// How the devices section words a device: its platform glyph, when it was last active, and
// what this device runs on.
class DeviceLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static QString platformGlyph(const QString &platform);
    // "just now", "{m} min ago", "{h} hr ago", "{d} day(s) ago", else the local date; "unknown"
    // without a time. Each unit is rounded from the one below it.
    Q_INVOKABLE static QString lastActive(const QVariant &lastSeenTs, double nowMs);
    // "Desktop · " and the operating system.
    Q_INVOKABLE static QString platformLabel();
};

} // namespace quillo::views
