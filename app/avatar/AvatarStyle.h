#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo::app {

// The rules of the Avatar view: the colour picked from a seed, the initial shown without a
// picture, and the presence dot.
class AvatarStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit AvatarStyle(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    // h = (h × 31 + code unit) mod 2^32 over the seed; entry h mod 8 of the palette.
    Q_INVOKABLE static QColor colorFor(const QString &seed);
    // The first character after one leading "@" or "#", upper-cased; "?" when there is none.
    Q_INVOKABLE static QString initialOf(const QString &name);
    // The dot's colour for "online" and "idle", else transparent (no dot).
    Q_INVOKABLE static QColor presenceColor(const QString &presence);
    Q_INVOKABLE static QString presenceTitle(const QString &presence);
    // max(8, round(0.3 × size)).
    Q_INVOKABLE static int presenceDotSize(double size);
};

} // namespace quillo::app
