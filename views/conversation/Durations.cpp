/*
 * Reduces a length in milliseconds to one count and one unit, which the short label prints
 * directly and the long label puts into translated words.
 */
#include "Durations.h"

#include <QCoreApplication>

#include <cmath>

namespace quillo::views {

namespace {

struct Amount {
    qint64 n;
    char unit; // 'y', 'd' or 'h'
};

Amount amountOf(qint64 ms)
{
    // Days stay fractional for the tests below: 730 days give 2 'y', while 400 days are no
    // multiple of 365 and stay 400 'd'.
    const double days = double(ms) / 86400000.0;
    if (days >= 365 && std::fmod(days, 365.0) == 0)
        return { qint64(days / 365), 'y' };
    // Halves round up, so 36 hours (1.5 days) become 2 'd'.
    if (days >= 1)
        return { qint64(std::llround(days)), 'd' };
    // Zero and negative lengths also end here and give 1 'h'.
    return { qMax<qint64>(1, std::llround(double(ms) / 3600000.0)), 'h' };
}

} // namespace

QString shortDurationLabel(qint64 ms)
{
    const Amount a = amountOf(ms);
    return QString::number(a.n) + QLatin1Char(a.unit);
}

QString longDurationLabel(qint64 ms)
{
    const Amount a = amountOf(ms);
    switch (a.unit) {
    case 'y':
        return a.n == 1 ? QCoreApplication::translate("Durations", "1 year")
                        : QCoreApplication::translate("Durations", "%1 years").arg(a.n);
    case 'd':
        return a.n == 1 ? QCoreApplication::translate("Durations", "1 day")
                        : QCoreApplication::translate("Durations", "%1 days").arg(a.n);
    default:
        return a.n == 1 ? QCoreApplication::translate("Durations", "1 hour")
                        : QCoreApplication::translate("Durations", "%1 hours").arg(a.n);
    }
}

} // namespace quillo::views
