// Hostile message HTML through the sanitiser: whatever comes in, what comes out, read again by
// the same HTML5 parser a browser-like reader would use, holds only the allowed elements and
// attributes, links only to http, https, mailto and matrix addresses, and no style.
#include "views/conversation/HtmlSanitizer.h"

#include "FuzzMain.h"

#include <QSet>
#include <QString>
#include <gumbo.h>

using namespace quillo;

namespace {

// Gumbo puts html, head and body around whatever it parses, even an empty string, so these three
// must be listed or every input would fail.
const QSet<QByteArray> kElements { "html", "head", "body", "a", "b", "strong", "i", "em", "u", "del", "s", "strike",
    "code", "pre", "blockquote", "br", "p", "span", "ul", "ol", "li", "h1", "h2", "h3", "h4", "h5", "h6", "hr" };
// Allowed on all listed elements. target and rel are missing here because problemIn accepts them
// on links only.
const QSet<QByteArray> kAttributes { "href", "title", "class", "data-mx-color", "data-mx-bg-color" };

// Walks the tree depth first and returns the first problem it meets as text for the failure
// report; an empty result means none was found.
QByteArray problemIn(const GumboNode &node)
{
    // node.v is a union: text and comment nodes keep other data there, so they must leave before
    // v.element is read.
    if (node.type != GUMBO_NODE_ELEMENT)
        return node.type == GUMBO_NODE_COMMENT ? QByteArray("a comment") : QByteArray();
    const GumboElement &e = node.v.element;
    const QByteArray name = e.tag == GUMBO_TAG_UNKNOWN ? QByteArray("unknown") : QByteArray(gumbo_normalized_tagname(e.tag));
    // The namespace counts as well as the name: an "a" inside an svg has a listed name but is not
    // an HTML link.
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML || !kElements.contains(name))
        return "element " + name;
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
        const QByteArray key(a->name);
        const QString value = QString::fromUtf8(a->value);
        const bool linkExtra = name == "a" && (key == "target" || key == "rel");
        if (!kAttributes.contains(key) && !linkExtra)
            return "attribute " + key + " on " + name;
        // URL parsers drop tabs and line breaks, so "java\nscript:x" has to be judged as
        // "javascript:x". An address with no listed scheme, such as "/path" or an empty one, is
        // reported too.
        if (key == "href") {
            QString compact;
            for (QChar c : value)
                if (c.unicode() > 0x20)
                    compact += c;
            bool ok = false;
            for (const char *scheme : { "http:", "https:", "mailto:", "matrix:" })
                ok = ok || compact.startsWith(QLatin1String(scheme), Qt::CaseInsensitive);
            if (!ok)
                return "address " + value.toUtf8();
        }
    }
    for (unsigned i = 0; i < e.children.length; ++i) {
        const QByteArray inner = problemIn(*static_cast<const GumboNode *>(e.children.data[i]));
        if (!inner.isEmpty())
            return inner;
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::startQt();
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray clean = views::sanitizeHtml(html).toUtf8();
    GumboOutput *again = gumbo_parse_with_options(&kGumboDefaultOptions, clean.constData(), size_t(clean.size()));
    const QByteArray problem = problemIn(*again->root);
    gumbo_destroy_output(&kGumboDefaultOptions, again);
    if (!problem.isEmpty())
        fuzz::fail("sanitiser let through", problem + " in " + clean);
    return 0;
}
