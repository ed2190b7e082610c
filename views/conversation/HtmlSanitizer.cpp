#include "views/conversation/HtmlSanitizer.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace quillo::views {

using namespace Qt::StringLiterals;

namespace {

const QSet<QString> kAllowed { u"a"_s, u"b"_s, u"strong"_s, u"i"_s, u"em"_s, u"u"_s, u"del"_s, u"s"_s,
    u"strike"_s, u"code"_s, u"pre"_s, u"blockquote"_s, u"br"_s, u"p"_s, u"span"_s, u"ul"_s, u"ol"_s, u"li"_s,
    u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s, u"h5"_s, u"h6"_s, u"hr"_s };
const QSet<QString> kVoid { u"br"_s, u"hr"_s };
// Removed with everything inside: script and style text, embedded documents, forms, and the
// quoted fallback of a reply (the row draws its own reply header).
const QSet<QString> kDropWithContent { u"script"_s, u"style"_s, u"iframe"_s, u"object"_s, u"embed"_s,
    u"svg"_s, u"math"_s, u"form"_s, u"template"_s, u"noscript"_s, u"textarea"_s, u"select"_s, u"title"_s,
    u"head"_s, u"mx-reply"_s, u"frameset"_s, u"noembed"_s, u"noframes"_s, u"xmp"_s, u"plaintext"_s };
const QSet<QString> kAttributes { u"href"_s, u"title"_s, u"class"_s, u"data-mx-color"_s,
    u"data-mx-bg-color"_s };

QString escapeAttribute(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += u"&amp;"_s;
            break;
        case '<':
            out += u"&lt;"_s;
            break;
        case '>':
            out += u"&gt;"_s;
            break;
        case '"':
            out += u"&quot;"_s;
            break;
        case '\'':
            out += u"&#39;"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Character references in an attribute value, decoded so that the scheme check sees what a
// browser would. Unknown named references stay as they are (and then fail the check).
QString decodeEntities(const QString &value)
{
    static const QHash<QString, QChar> named { { u"amp"_s, u'&' }, { u"lt"_s, u'<' }, { u"gt"_s, u'>' },
        { u"quot"_s, u'"' }, { u"apos"_s, u'\'' }, { u"colon"_s, u':' }, { u"tab"_s, u'\t' },
        { u"newline"_s, u'\n' }, { u"nbsp"_s, QChar(0xa0) }, { u"sol"_s, u'/' } };
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'&') {
            out += value[i];
            continue;
        }
        qsizetype j = i + 1;
        if (j < value.size() && value[j] == u'#') {
            ++j;
            const bool hex = j < value.size() && (value[j] == u'x' || value[j] == u'X');
            if (hex)
                ++j;
            const qsizetype start = j;
            while (j < value.size() && (hex ? isHexDigit(value[j]) : isAsciiDigit(value[j])) && j - start < 8)
                ++j;
            bool ok = false;
            const uint code = value.mid(start, j - start).toUInt(&ok, hex ? 16 : 10);
            if (ok && j > start) {
                if (j < value.size() && value[j] == u';')
                    ++j;
                out += code > 0 && code <= 0x10ffff
                    ? QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1)
                    : QString(QChar(0xfffd));
                i = j - 1;
                continue;
            }
        } else {
            const qsizetype start = j;
            while (j < value.size() && value[j].isLetterOrNumber() && j - start < 32)
                ++j;
            const auto it = named.constFind(value.mid(start, j - start).toLower());
            if (j > start && it != named.constEnd()) {
                if (j < value.size() && value[j] == u';')
                    ++j;
                out += *it;
                i = j - 1;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

bool allowedAddress(const QString &raw)
{
    // Browsers ignore control characters and white space around and inside a scheme.
    QString value;
    for (QChar c : decodeEntities(raw)) {
        if (c.unicode() > 0x20)
            value += c;
    }
    for (const QString scheme : { u"http:"_s, u"https:"_s, u"mailto:"_s, u"matrix:"_s }) {
        if (value.startsWith(scheme, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isColor(const QString &value)
{
    static const QRegularExpression re(u"^#[0-9a-fA-F]{6}$"_s);
    return re.match(value).hasMatch();
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':';
}

struct Tag {
    QString name;
    bool closing = false;
    bool selfClosing = false;
    bool unterminated = false;
    QList<std::pair<QString, QString>> attributes;
    qsizetype end = 0; // index after '>'
};

// Reads a tag starting at `at` ('<'); answers false when this '<' starts no tag (then it is text).
bool readTag(const QString &s, qsizetype at, Tag &tag)
{
    qsizetype i = at + 1;
    if (i < s.size() && s[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    if (i >= s.size() || !s[i].isLetter())
        return false;
    const qsizetype nameStart = i;
    while (i < s.size() && isNameChar(s[i]))
        ++i;
    tag.name = s.mid(nameStart, i - nameStart).toLower();
    while (i < s.size()) {
        const QChar c = s[i];
        if (c == u'>') {
            tag.end = i + 1;
            return true;
        }
        if (c == u'/') {
            tag.selfClosing = true;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        tag.selfClosing = false;
        const qsizetype attrStart = i;
        while (i < s.size() && !s[i].isSpace() && s[i] != u'>' && s[i] != u'='
            && (s[i] != u'/' || i == attrStart))
            ++i;
        const QString name = s.mid(attrStart, i - attrStart).toLower();
        while (i < s.size() && s[i].isSpace())
            ++i;
        QString value;
        if (i < s.size() && s[i] == u'=') {
            ++i;
            while (i < s.size() && s[i].isSpace())
                ++i;
            if (i < s.size() && (s[i] == u'"' || s[i] == u'\'')) {
                const QChar quote = s[i];
                const qsizetype close = s.indexOf(quote, i + 1);
                const qsizetype stop = close < 0 ? s.size() : close;
                value = s.mid(i + 1, stop - i - 1);
                i = close < 0 ? s.size() : close + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < s.size() && !s[i].isSpace() && s[i] != u'>')
                    ++i;
                value = s.mid(valueStart, i - valueStart);
            }
        }
        tag.attributes.append({ name, value });
    }
    tag.end = s.size(); // an unterminated tag runs to the end and is dropped
    tag.unterminated = true;
    return true;
}

// Index after the element `name` that opens before `from`, counting nested elements of the same
// name; the end of the text when it never closes.
qsizetype skipElement(const QString &s, qsizetype from, const QString &name)
{
    int depth = 1;
    qsizetype i = from;
    while (i < s.size()) {
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0)
            return s.size();
        Tag tag;
        if (!readTag(s, lt, tag)) {
            i = lt + 1;
            continue;
        }
        i = tag.end;
        if (tag.name != name)
            continue;
        if (tag.closing && --depth == 0)
            return i;
        if (!tag.closing && !tag.selfClosing)
            ++depth;
    }
    return s.size();
}

void appendText(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'<')
            out += u"&lt;"_s;
        else if (c == u'>')
            out += u"&gt;"_s;
        else if (c == u'&' && !(i + 1 < text.size() && (text[i + 1].isLetter() || text[i + 1] == u'#')))
            out += u"&amp;"_s;
        else
            out += c;
    }
}

QString openTag(const Tag &tag)
{
    QString out = u'<' + tag.name;
    for (const auto &[name, value] : tag.attributes) {
        if (!kAttributes.contains(name))
            continue;
        if (name == u"href"_s && (tag.name != u"a"_s || !allowedAddress(value)))
            continue;
        if (name.startsWith(u"data-mx-"_s) && !isColor(value))
            continue;
        out += u' ' + name + u"=\""_s
            + escapeAttribute(name == u"href"_s ? decodeEntities(value).trimmed() : value) + u'"';
    }
    if (tag.name == u"a"_s)
        out += u" target=\"_blank\" rel=\"noopener noreferrer nofollow\""_s;
    out += u'>';
    return out;
}

} // namespace

QString sanitizeHtml(const QString &html)
{
    QString out;
    out.reserve(html.size());
    QStringList open; // allowed elements still open, innermost last
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0) {
            appendText(out, QStringView(html).mid(i));
            break;
        }
        appendText(out, QStringView(html).mid(i, lt - i));
        if (html.mid(lt, 4) == u"<!--"_s) {
            const qsizetype close = html.indexOf(u"-->"_s, lt + 4);
            i = close < 0 ? html.size() : close + 3;
            continue;
        }
        if (lt + 1 < html.size() && (html[lt + 1] == u'!' || html[lt + 1] == u'?')) {
            const qsizetype close = html.indexOf(u'>', lt);
            i = close < 0 ? html.size() : close + 1;
            continue;
        }
        Tag tag;
        if (!readTag(html, lt, tag)) {
            out += u"&lt;"_s;
            i = lt + 1;
            continue;
        }
        i = tag.end;
        if (tag.unterminated)
            break;
        if (kDropWithContent.contains(tag.name)) {
            if (!tag.closing && !tag.selfClosing)
                i = skipElement(html, i, tag.name);
            continue;
        }
        if (!kAllowed.contains(tag.name))
            continue;
        if (kVoid.contains(tag.name)) {
            if (!tag.closing)
                out += u'<' + tag.name + u'>';
            continue;
        }
        if (!tag.closing) {
            out += openTag(tag);
            open.append(tag.name);
            continue;
        }
        const qsizetype at = open.lastIndexOf(tag.name);
        if (at < 0)
            continue; // a stray closing tag
        while (open.size() > at)
            out += u"</"_s + open.takeLast() + u'>';
    }
    while (!open.isEmpty())
        out += u"</"_s + open.takeLast() + u'>';
    return out;
}

QString trimAddress(const QString &address)
{
    static const QString trailing = u".,!?;:)]}'\""_s;
    QString a = address;
    while (!a.isEmpty() && trailing.contains(a.back()))
        a.chop(1);
    return a;
}

namespace {
// A web address in a plain body: from its scheme or "www." to white space or "<".
const QRegularExpression &webAddress()
{
    static const QRegularExpression address(
        u"(?:https?://|www\\.)[^\\s<]+"_s, QRegularExpression::CaseInsensitiveOption);
    return address;
}
} // namespace

QStringList previewAddresses(const QString &body)
{
    QStringList out;
    auto it = webAddress().globalMatch(body);
    while (it.hasNext() && out.size() < 2) {
        QString link = trimAddress(it.next().captured());
        if (link.startsWith(u"www."_s, Qt::CaseInsensitive))
            link.prepend(u"https://"_s);
        if (!link.isEmpty() && !out.contains(link))
            out.append(link);
    }
    return out;
}

QString plainToHtml(const QString &body, bool linkify)
{
    const QRegularExpression &address = webAddress();
    QString out;
    out.reserve(body.size() + 16);
    auto text = [&](QStringView part) {
        for (QChar c : part) {
            switch (c.unicode()) {
            case '&':
                out += u"&amp;"_s;
                break;
            case '<':
                out += u"&lt;"_s;
                break;
            case '>':
                out += u"&gt;"_s;
                break;
            case '"':
                out += u"&quot;"_s;
                break;
            case '\n':
                out += u"<br>"_s;
                break;
            default:
                out += c;
            }
        }
    };
    qsizetype at = 0;
    if (linkify) {
        auto it = address.globalMatch(body);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString link = trimAddress(m.captured());
            if (link.isEmpty())
                continue;
            text(QStringView(body).mid(at, m.capturedStart() - at));
            const QString target
                = link.startsWith(u"http"_s, Qt::CaseInsensitive) ? link : u"https://"_s + link;
            out += u"<a href=\""_s + escapeAttribute(target)
                + u"\" target=\"_blank\" rel=\"noopener noreferrer nofollow\">"_s;
            text(link);
            out += u"</a>"_s;
            at = m.capturedStart() + link.size();
        }
    }
    text(QStringView(body).mid(at));
    return u"<span style=\"white-space:pre-wrap\">"_s + out + u"</span>"_s;
}

} // namespace quillo::views
