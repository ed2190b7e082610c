/*
 * Turns message bodies into rich text, either from HTML or from plain text. HTML is parsed into a
 * tree, and the output is written anew from that tree by two functions that call each other down
 * through it, so no piece of the source markup is copied through unexamined. Plain text is escaped
 * character by character, with web addresses cut out as links on the way. The address pattern and
 * the trimming of punctuation are shared with the list of addresses to preview, so both agree on
 * where an address ends. Nothing is kept between calls except constant sets and patterns.
 */
#include "views/conversation/HtmlSanitizer.h"

#include <gumbo.h>

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace quillo::views {

using namespace Qt::StringLiterals;

namespace {

// An element in neither this set nor kDropWithContent loses its tags but keeps its children.
// Adding a name here lets it through with every attribute that openTag() accepts.
const QSet<QString> kAllowed { u"a"_s, u"b"_s, u"strong"_s, u"i"_s, u"em"_s, u"u"_s, u"del"_s, u"s"_s,
    u"strike"_s, u"code"_s, u"pre"_s, u"blockquote"_s, u"br"_s, u"p"_s, u"span"_s, u"ul"_s, u"ol"_s, u"li"_s,
    u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s, u"h5"_s, u"h6"_s, u"hr"_s };
// Written as a bare start tag, with no attributes and no end tag.
const QSet<QString> kVoid { u"br"_s, u"hr"_s };
// Removed with everything inside: script and style text, embedded documents, forms, and the
// quoted fallback of a reply (the row draws its own reply header).
const QSet<QString> kDropWithContent { u"script"_s, u"style"_s, u"iframe"_s, u"object"_s, u"embed"_s,
    u"svg"_s, u"math"_s, u"form"_s, u"template"_s, u"noscript"_s, u"textarea"_s, u"select"_s, u"title"_s,
    u"head"_s, u"mx-reply"_s, u"frameset"_s, u"noembed"_s, u"noframes"_s, u"xmp"_s, u"plaintext"_s };
// The names are only the first test: openTag() also checks the values of href and of the two
// colours.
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

// The parser hands over decoded text, so it must be escaped again: "&lt;b&gt;" in the source
// arrives here as "<b>" and would otherwise become a real tag.
void appendText(QString &out, const char *utf8)
{
    for (QChar c : QString::fromUtf8(utf8)) {
        if (c == u'<')
            out += u"&lt;"_s;
        else if (c == u'>')
            out += u"&gt;"_s;
        else if (c == u'&')
            out += u"&amp;"_s;
        else
            out += c;
    }
}

// The parser has decoded character references already, so the check sees what a browser
// would; browsers also ignore control characters and white space in a scheme.
bool allowedAddress(const QString &decoded)
{
    // The stripped copy serves the comparison only. "java", a line break and "script:x" join to
    // "javascript:x", which matches no scheme and is refused.
    QString value;
    for (QChar c : decoded) {
        if (c.unicode() > 0x20)
            value += c;
    }
    // The scheme must be present, so relative addresses are refused as well.
    for (const QString &scheme : { u"http:"_s, u"https:"_s, u"mailto:"_s, u"matrix:"_s }) {
        if (value.startsWith(scheme, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isColor(const QString &value)
{
    // Colour names and short forms such as "#fff" do not match.
    static const QRegularExpression re(u"^#[0-9a-fA-F]{6}$"_s);
    return re.match(value).hasMatch();
}

// The element's name in lower case as written (also for elements the parser does not know,
// such as mx-reply); the parser's own name for elements it made up.
QString tagName(const GumboElement &element)
{
    // A copy, because the gumbo call shortens the piece in place, from the whole tag "<MX-Reply >"
    // to the name "MX-Reply". The piece is empty for elements the parser inserted itself.
    GumboStringPiece piece = element.original_tag;
    if (piece.data && piece.length > 0) {
        gumbo_tag_from_original_text(&piece);
        if (piece.length > 0)
            return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
    }
    return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
}

QString openTag(const QString &name, const GumboVector &attributes)
{
    QString out = u'<' + name;
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto *attribute = static_cast<const GumboAttribute *>(attributes.data[i]);
        const QString key = QString::fromUtf8(attribute->name).toLower();
        const QString value = QString::fromUtf8(attribute->value);
        if (!kAttributes.contains(key))
            continue;
        // Only the attribute goes; the link element and its text remain.
        if (key == u"href"_s && (name != u"a"_s || !allowedAddress(value)))
            continue;
        if (key.startsWith(u"data-mx-"_s) && !isColor(value))
            continue;
        out += u' ' + key + u"=\""_s + escapeAttribute(key == u"href"_s ? value.trimmed() : value) + u'"';
    }
    // Neither name is in kAttributes, so the sender's own target or rel has been left out and
    // cannot clash with these.
    if (name == u"a"_s)
        out += u" target=\"_blank\" rel=\"noopener noreferrer nofollow\""_s;
    out += u'>';
    return out;
}

void writeChildren(QString &out, const GumboVector &children);

void writeNode(QString &out, const GumboNode &node)
{
    switch (node.type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        appendText(out, node.v.text.text);
        return;
    case GUMBO_NODE_COMMENT:
        return;
    case GUMBO_NODE_DOCUMENT:
        writeChildren(out, node.v.document.children);
        return;
    case GUMBO_NODE_ELEMENT:
    // A template goes on to the name check below, which drops it with its content.
    case GUMBO_NODE_TEMPLATE:
        break;
    }
    const GumboElement &element = node.v.element;
    // Foreign content (inside svg or math) never shows, even where the parser placed it.
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return;
    const QString name = tagName(element);
    // This must come before the test against kAllowed: a script is not allowed either, and would
    // there lose its tags but show its text.
    if (kDropWithContent.contains(name))
        return;
    // Unknown wrappers are opened up: "<font>hi</font>" leaves "hi".
    if (!kAllowed.contains(name)) {
        writeChildren(out, element.children);
        return;
    }
    if (kVoid.contains(name)) {
        out += u'<' + name + u'>';
        return;
    }
    out += openTag(name, element.attributes);
    writeChildren(out, element.children);
    out += u"</"_s + name + u'>';
}

void writeChildren(QString &out, const GumboVector &children)
{
    for (unsigned i = 0; i < children.length; ++i)
        writeNode(out, *static_cast<const GumboNode *>(children.data[i]));
}

} // namespace

QString sanitizeHtml(const QString &html)
{
    // Read as the content of a page's body, the way a browser reads it inside the page.
    const QByteArray utf8 = "<!DOCTYPE html><body>" + html.toUtf8();
    // The tree points into utf8 for the tags as written, which tagName() reads, so the buffer must
    // outlive the tree.
    GumboOutput *parsed = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    QString out;
    out.reserve(html.size());
    const GumboNode *root = parsed->root;
    if (root->type == GUMBO_NODE_ELEMENT) {
        const GumboVector &parts = root->v.element.children;
        // The root is the html element; its head is passed over and only the body's children are
        // written.
        for (unsigned i = 0; i < parts.length; ++i) {
            const auto *part = static_cast<const GumboNode *>(parts.data[i]);
            if (part->type == GUMBO_NODE_ELEMENT && part->v.element.tag == GUMBO_TAG_BODY)
                writeChildren(out, part->v.element.children);
        }
    }
    // By now the output holds its own copies of all text. An early return added above would leak
    // the tree.
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    return out;
}

QString trimAddress(const QString &address)
{
    static const QString trailing = u".,!?;:)]}'\""_s;
    QString a = address;
    // Several marks can go in turn: an address ending in "page)." ends in "page" afterwards.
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
    // Repeated addresses do not count towards the two, so the search goes on past them.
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
    // Escapes one stretch of the body; it serves both the text between links and the visible text
    // of a link.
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
    // Position of the first character of the body not yet written.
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
            // Moves on by the trimmed length, so the punctuation cut off is written as plain text
            // next. A match of 12 characters at 4 that loses its full stop gives 4 + 11 = 15,
            // where the full stop stands.
            at = m.capturedStart() + link.size();
        }
    }
    // The rest after the last link, or the whole body when there are no links.
    text(QStringView(body).mid(at));
    return u"<span style=\"white-space:pre-wrap\">"_s + out + u"</span>"_s;
}

} // namespace quillo::views
