/*
 * Decides which of two dotted versions is newer, the first differing part from the left settling
 * it.
 */
#include "app/update/Version.h"

#include <QStringList>

namespace quillo::app {

namespace {
// Leading digits only; absurdly long runs saturate instead of overflowing.
quint64 leadingNumber(QStringView part)
{
    quint64 n = 0;
    for (QChar c : part) {
        if (c < u'0' || c > u'9')
            break;
        // Stops growing past 10^12, so n stays below 10^13 + 10.
        n = n > 1'000'000'000'000ULL ? n : n * 10 + (c.unicode() - u'0');
    }
    return n;
}
} // namespace

bool isNewerVersion(const QString &candidate, const QString &current)
{
    const QList<QStringView> a = QStringView(candidate).split(u'.');
    const QList<QStringView> b = QStringView(current).split(u'.');
    const qsizetype n = std::max(a.size(), b.size());
    // "1.10" beats "1.9.3" because 10 > 9, while "1.2" and "1.2.0" tie and give false.
    for (qsizetype i = 0; i < n; ++i) {
        const quint64 x = i < a.size() ? leadingNumber(a[i]) : 0;
        const quint64 y = i < b.size() ? leadingNumber(b[i]) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

} // namespace quillo::app
