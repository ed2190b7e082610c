/*
 * Swaps finished HTML for short numbered marks and back again; the number in a mark is the
 * fragment's position in a list that only grows.
 */
#include "client/format/Placeholders.h"

namespace quillo::client {

namespace {
constexpr QChar kNul(u'\0');
}

QString Placeholders::protect(const QString &html)
{
    // Nested placeholders are resolved before storing, so restore() needs a single pass.
    m_fragments.append(restore(html));
    return kNul + QString::number(m_fragments.size() - 1) + kNul;
}

QString Placeholders::restore(const QString &text) const
{
    if (!text.contains(kNul))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(kNul, i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        const qsizetype close = text.indexOf(kNul, open + 1);
        bool ok = false;
        const int index
            = close > open + 1 ? QStringView(text).mid(open + 1, close - open - 1).toInt(&ok) : -1;
        if (ok && index >= 0 && index < m_fragments.size()) {
            out += m_fragments.at(index);
            i = close + 1;
        } else {
            // Only the NUL is skipped and the text after it is read again, so NUL, "x", NUL, "y"
            // comes out as "xy".
            i = open + 1;
        }
    }
    return out;
}

QString withoutNul(QString text)
{
    text.remove(kNul);
    return text;
}

} // namespace quillo::client
