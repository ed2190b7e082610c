/*
 * Turns the composer's text into HTML in stages. Code, links and web addresses are first cut out
 * as finished fragments, each leaving a placeholder; the remaining text is then escaped, split
 * into lines and given its inline marks and quotes, and the fragments are put back near the end.
 * The order matters: the fragment patterns match raw text, while the line steps expect escaped
 * text in which the only tags are their own.
 */
#include "client/format/Markdown.h"

#include "client/format/InlineMarks.h"
#include "client/format/Placeholders.h"

#include <QRegularExpression>

namespace quillo::client {

namespace {

using namespace Qt::StringLiterals;

// Runs `replace` on every match of `re` and answers the rebuilt text.
template <typename F> QString replaceEach(const QString &text, const QRegularExpression &re, F &&replace)
{
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replace(m);
        last = m.capturedEnd();
    }
    // `last` still at 0 means there was no match, which holds because each pattern passed in here
    // takes at least one character.
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

QString codeBlock(QString code)
{
    while (code.endsWith(u'\n'))
        code.chop(1);
    return "<pre><code>"_L1 + htmlEscape(code) + "</code></pre>"_L1;
}

QString codeSpan(const QString &code)
{
    return "<code>"_L1 + htmlEscape(code) + "</code>"_L1;
}

QString anchor(const QString &target, const QString &contentHtml)
{
    return "<a href=\""_L1 + htmlEscape(target) + "\">"_L1 + contentHtml + "</a>"_L1;
}

// Code, links and addresses become placeholders; what is left is plain text. Placeholders
// (NUL) never end up inside code or an address, so a fragment is never nested in an attribute.
QString protectFragments(QString s, Placeholders &ph)
{
    static const QRegularExpression fenced(uR"(```[ \t]*[A-Za-z0-9_+\-]*\n([\s\S]*?)```)"_s);
    static const QRegularExpression fencedFirstLine(uR"(```([^\n`\x{0}][^\n\x{0}]*\n[^\x{0}]*?)```)"_s);
    static const QRegularExpression oneLineBlock(uR"((^|\n)```([^\n`\x{0}]+)```(?=\n|\z))"_s);
    static const QRegularExpression tripleCode(uR"(```([^\n`\x{0}]+)```)"_s);
    static const QRegularExpression singleCode(uR"(`([^`\n\x{0}]+)`)"_s);
    static const QRegularExpression link(uR"(\[([^\]\n]*)\]\(((?:https?://|mailto:)[^\s)\x{0}]*)\))"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression bare(
        uR"(https?://[^\s<\x{0}]+)"_s, QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression trailing(uR"([.,;:!?)]+$)"_s);

    // A word alone after the opening fence is taken as a language and dropped. With more on that
    // line, as in "```let a" followed by a line "b```", this pattern fails and the next one keeps
    // "let a" as the first line of the code.
    s = replaceEach(s, fenced, [&](const auto &m) { return ph.protect(codeBlock(m.captured(1))); });
    s = replaceEach(s, fencedFirstLine, [&](const auto &m) { return ph.protect(codeBlock(m.captured(1))); });
    // The newline before the block is part of the match, so it is put back; the one after is only
    // looked at, which lets it begin the match for a block on the next line.
    s = replaceEach(
        s, oneLineBlock, [&](const auto &m) { return m.captured(1) + ph.protect(codeBlock(m.captured(2))); });
    s = replaceEach(s, tripleCode, [&](const auto &m) { return ph.protect(codeSpan(m.captured(1))); });
    s = replaceEach(s, singleCode, [&](const auto &m) { return ph.protect(codeSpan(m.captured(1))); });
    // The label may hold a code placeholder, which protect() resolves when it stores the anchor.
    s = replaceEach(s, link, [&](const auto &m) {
        return ph.protect(anchor(m.captured(2), applyInlineMarks(htmlEscape(m.captured(1)))));
    });
    s = replaceEach(s, bare, [&](const auto &m) {
        QString address = m.captured(0);
        const QRegularExpressionMatch tail = trailing.match(address);
        const QString after = tail.hasMatch() ? tail.captured(0) : QString();
        address.chop(after.size());
        if (address.indexOf("://"_L1) + 3 >= address.size())
            return m.captured(0); // nothing but a scheme is left
        return ph.protect(anchor(address, htmlEscape(address))) + after;
    });
    return s;
}

QString quoteText(const QString &line)
{
    qsizetype from = 4; // "&gt;"
    if (line.size() > from && line[from].isSpace())
        ++from;
    return applyInlineMarks(line.mid(from));
}

// Consecutive quote lines form one blockquote; every other line is a piece of its own.
QString joinLines(const QStringList &lines)
{
    QStringList pieces;
    QStringList quote;
    auto flushQuote = [&] {
        if (!quote.isEmpty())
            pieces.append("<blockquote>"_L1 + quote.join("<br/>"_L1) + "</blockquote>"_L1);
        quote.clear();
    };
    for (const QString &line : lines) {
        if (line.startsWith("&gt;"_L1)) {
            quote.append(quoteText(line));
            continue;
        }
        flushQuote();
        pieces.append(applyInlineMarks(line));
    }
    flushQuote();
    QString html = pieces.join("<br/>"_L1);
    // One line break on each side of a blockquote is dropped; a blank line next to it still leaves
    // one break.
    html.replace("</blockquote><br/>"_L1, "</blockquote>"_L1);
    html.replace("<br/><blockquote>"_L1, "<blockquote>"_L1);
    return html;
}

} // namespace

QString htmlEscape(const QString &text)
{
    return text.toHtmlEscaped();
}

QString markdownToHtml(const QString &text)
{
    QString s = withoutNul(text);
    s.replace("\r\n"_L1, "\n"_L1);
    Placeholders ph;
    // Escaping comes after the fragments are cut out, so code and targets are escaped once, by
    // their own builders. NUL and digits pass through it unaltered, which keeps the placeholders
    // whole.
    s = htmlEscape(protectFragments(std::move(s), ph));
    QString html = ph.restore(joinLines(s.split(u'\n')));
    // Must follow restore(): until then a code block is only a placeholder and its tags cannot be
    // found.
    html.replace("<br/><pre>"_L1, "<pre>"_L1);
    html.replace("</pre><br/>"_L1, "</pre>"_L1);
    return html;
}

} // namespace quillo::client
