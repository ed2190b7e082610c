#include "client/format/InlineMarks.h"

#include <QLatin1StringView>

namespace quillo::client {

namespace {

using namespace Qt::StringLiterals;

enum class Nesting { Balanced, Open, Broken };

// The only tags in a line at this point are the marks' own, so counting openings and closings
// tells whether `x` may be wrapped without crossing another mark's edge.
Nesting nesting(QStringView x)
{
    int depth = 0;
    for (qsizetype i = 0; i < x.size(); ++i) {
        if (x[i] != u'<')
            continue;
        depth += (i + 1 < x.size() && x[i + 1] == u'/') ? -1 : 1;
        if (depth < 0)
            return Nesting::Broken;
    }
    return depth == 0 ? Nesting::Balanced : Nesting::Open;
}

QString wrap(QLatin1StringView tag, QStringView x)
{
    QString out;
    out.reserve(x.size() + 2 * tag.size() + 5);
    out += u'<';
    out += tag;
    out += u'>';
    out += x;
    out += "</"_L1;
    out += tag;
    out += u'>';
    return out;
}

// A pair of two-character marks around the shortest fitting text.
QString applyPair(const QString &line, QLatin1StringView mark, QLatin1StringView tag)
{
    const qsizetype m = mark.size();
    QString out;
    qsizetype i = 0;
    qsizetype start = line.indexOf(mark);
    while (start >= 0) {
        qsizetype end = line.indexOf(mark, start + m + 1);
        if (end < 0)
            break; // no closing mark anywhere further on
        bool done = false;
        while (end >= 0) {
            const QStringView x = QStringView(line).mid(start + m, end - start - m);
            const Nesting n = nesting(x);
            if (n == Nesting::Balanced) {
                out += QStringView(line).mid(i, start - i);
                out += wrap(tag, x);
                i = end + m;
                done = true;
                break;
            }
            if (n == Nesting::Broken)
                break; // any longer text keeps the stray closing tag
            end = line.indexOf(mark, end + 1);
        }
        start = line.indexOf(mark, done ? i : start + 1);
    }
    out += QStringView(line).mid(i);
    return out;
}

// `*x*`: x starts with neither white space nor an asterisk and holds no asterisk.
QString applyEmphasis(const QString &line)
{
    QString out;
    qsizetype i = 0;
    qsizetype start = line.indexOf(u'*');
    while (start >= 0 && start + 1 < line.size()) {
        const QChar first = line[start + 1];
        qsizetype next = start + 1;
        if (!first.isSpace() && first != u'*') {
            const qsizetype end = line.indexOf(u'*', start + 2);
            if (end < 0)
                break;
            const QStringView x = QStringView(line).mid(start + 1, end - start - 1);
            if (nesting(x) == Nesting::Balanced) {
                out += QStringView(line).mid(i, start - i);
                out += wrap("em"_L1, x);
                i = end + 1;
                next = i;
            }
        }
        start = line.indexOf(u'*', next);
    }
    out += QStringView(line).mid(i);
    return out;
}

} // namespace

QString applyInlineMarks(const QString &escapedLine)
{
    QString s = applyPair(escapedLine, "**"_L1, "strong"_L1);
    s = applyPair(s, "__"_L1, "u"_L1);
    s = applyPair(s, "~~"_L1, "del"_L1);
    return applyEmphasis(s);
}

} // namespace quillo::client
