#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo::views {

// "1y", "400d", "2d", "1h": whole years when the days are a multiple of 365, else rounded days,
// else rounded hours (at least one).
QString shortDurationLabel(qint64 ms);
// The same as "1 year", "2 days", "1 hour".
QString longDurationLabel(qint64 ms);

// The duration labels for QML.
class Durations : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString shortLabel(qint64 ms) const { return shortDurationLabel(ms); }
    Q_INVOKABLE QString longLabel(qint64 ms) const { return longDurationLabel(ms); }
};

} // namespace quillo::views
