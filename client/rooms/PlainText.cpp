#include "client/rooms/PlainText.h"

#include <QHash>
#include <QRegularExpression>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

struct Rule
{
    QRegularExpression pattern;
    QString replacement;
    const char *triggers; // the rule can only match text holding one of these (null: always run)
};

// In the order they must run: code first so that marks inside code stay as written, images
// before links because an image contains a link.
const std::vector<Rule> &rules()
{
    static const std::vector<Rule> all = [] {
        using P = QRegularExpression;
        std::vector<Rule> r;
        r.push_back({P(u"```[A-Za-z0-9_+#.-]*[ \\t]*\\r?\\n([\\s\\S]*?)```"_s), u"\\1"_s, "`"});
        r.push_back({P(u"`([^`]+)`"_s), u"\\1"_s, "`"});
        r.push_back({P(u"!\\[([^\\]]*)\\]\\([^)]*\\)"_s), u"\\1"_s, "!"});
        r.push_back({P(u"\\[([^\\]]*)\\]\\([^)]*\\)"_s), u"\\1"_s, "["});
        r.push_back({P(u"(@[^\\s:@]+):[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+(?::[0-9]+)?"_s), u"\\1"_s, "@"});
        r.push_back({P(u"\\*\\*([\\s\\S]+?)\\*\\*"_s), u"\\1"_s, "*"});
        r.push_back({P(u"__([\\s\\S]+?)__"_s), u"\\1"_s, "_"});
        r.push_back({P(u"~~([\\s\\S]+?)~~"_s), u"\\1"_s, "~"});
        r.push_back({P(u"\\*([^*\\n]*)\\*"_s), u"\\1"_s, "*"});
        r.push_back({P(u"^ {0,3}(?:#{1,6}|>|[-*+]|[0-9]+\\.)[ \\t]+"_s, P::MultilineOption), QString(), "#>-*+0123456789"});
        r.push_back({P(u"\\s+"_s), u" "_s, nullptr});
        return r;
    }();
    return all;
}

bool hasAny(const QString &s, const char *chars)
{
    for (QChar c : s)
        for (const char *p = chars; *p; ++p)
            if (c.unicode() == uchar(*p))
                return true;
    return false;
}

bool needsRules(const QString &s)
{
    // Most bodies are plain words: skip the expressions for them (the room list reduces one
    // preview per room after every sync).
    for (QChar c : s) {
        switch (c.unicode()) {
        case '`': case '!': case '[': case '@': case '*': case '_': case '~':
        case '#': case '>': case '-': case '+': case '\n': case '\r': case '\t':
            return true;
        default:
            if (c.isDigit())
                return true;
        }
    }
    return false;
}

} // namespace

QString plainTextReduction(const QString &markdown)
{
    if (!needsRules(markdown))
        return markdown.simplified();
    // The room list reduces the same last messages after every sync; the expressions cost far
    // more than a lookup. Bounded, so a long session cannot grow it without end.
    constexpr qsizetype kMemoLimit = 4096;
    thread_local QHash<QString, QString> memo;
    if (const auto it = memo.constFind(markdown); it != memo.cend())
        return *it;
    QString s = markdown;
    for (const Rule &rule : rules()) {
        if (rule.triggers && !hasAny(s, rule.triggers))
            continue;
        s.replace(rule.pattern, rule.replacement);
    }
    s = s.trimmed();
    if (memo.size() >= kMemoLimit)
        memo.clear();
    memo.insert(markdown, s);
    return s;
}

QString stripReplyQuote(const QString &body)
{
    if (!body.startsWith("> "_L1))
        return body;
    static const QRegularExpression blankLine(u"\\n[ \\t]*\\r?\\n"_s);
    const QRegularExpressionMatch m = blankLine.match(body);
    if (m.hasMatch())
        return body.mid(m.capturedEnd());
    const QStringList lines = body.split(u'\n');
    qsizetype i = 0;
    while (i < lines.size() && lines[i].startsWith("> "_L1))
        ++i;
    return lines.mid(i).join(u'\n');
}

} // namespace quillo::client
