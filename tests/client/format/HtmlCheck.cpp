#include "HtmlCheck.h"

#include <QSet>
#include <QXmlStreamReader>

namespace quillo::test {

using namespace Qt::StringLiterals;

QString checkMessageHtml(const QString &html, const QString &permalinkPrefix)
{
    static const QSet<QString> allowed { u"a"_s, u"strong"_s, u"u"_s, u"del"_s, u"em"_s, u"code"_s, u"pre"_s,
        u"blockquote"_s, u"br"_s };
    if (html.contains(QChar(u'\0')))
        return u"NUL in output"_s;
    // HTML keeps control characters and unpaired surrogates in text as they are; the XML reader
    // below refuses them, and they cannot form markup, so they read as plain letters here.
    QString text = html;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        const bool pairStart
            = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pairStart)
            ++i;
        else if (control || QChar::isSurrogate(c) || c == 0xfffe || c == 0xffff)
            text[i] = u'x';
    }
    QXmlStreamReader xml(u"<root>"_s + text + u"</root>"_s);
    int anchorDepth = 0;
    bool inRoot = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = xml.name().toString();
            if (!inRoot) {
                inRoot = true;
                break;
            }
            if (!allowed.contains(name))
                return u"element "_s + name;
            const QXmlStreamAttributes attrs = xml.attributes();
            if (name != u"a"_s) {
                if (!attrs.isEmpty())
                    return u"attribute on "_s + name;
                break;
            }
            if (anchorDepth++ > 0)
                return u"link inside a link"_s;
            if (attrs.size() != 1 || attrs.first().name() != u"href"_s)
                return u"anchor attributes"_s;
            const QString href = attrs.first().value().toString();
            if (!href.startsWith(u"http://"_s) && !href.startsWith(u"https://"_s)
                && !href.startsWith(u"mailto:"_s) && !href.startsWith(permalinkPrefix))
                return u"href "_s + href;
            break;
        }
        case QXmlStreamReader::EndElement:
            if (xml.name() == u"a"_s)
                --anchorDepth;
            break;
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Comment:
            return u"unexpected markup"_s;
        default:
            break;
        }
    }
    if (xml.hasError())
        return u"not well-formed: "_s + xml.errorString();
    return {};
}

} // namespace quillo::test
