/*
 * Renders the node tree to text by recursion: a list of blocks is rendered node by node and joined
 * with newlines, each block renders its inline content, and a quote goes back to the list step for
 * its children. The permalink prefix is handed down unchanged until a conversation mention uses
 * it.
 */
#include "ComposerMarkdown.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace quillo::views {

namespace {

QString attr(const QJsonObject &node, const QString &name)
{
    return node.value("attrs"_L1).toObject().value(name).toString();
}

// Collects the marks first and then wraps from the inside out in a fixed order, so their order in
// the node doesn't matter: strike and bold on "hi" give "**~~hi~~**". Code returns early and drops
// the other marks and the link.
QString textNode(const QJsonObject &node)
{
    QString text = node.value("text"_L1).toString();
    QSet<QString> marks;
    QString href;
    for (const QJsonValue &m : node.value("marks"_L1).toArray()) {
        const QString type = m.toObject().value("type"_L1).toString();
        marks.insert(type);
        if (type == "link"_L1)
            href = attr(m.toObject(), u"href"_s);
    }
    if (marks.contains(u"code"_s))
        return u'`' + text + u'`';
    if (marks.contains(u"strike"_s))
        text = "~~"_L1 + text + "~~"_L1;
    if (marks.contains(u"underline"_s))
        text = "__"_L1 + text + "__"_L1;
    if (marks.contains(u"italic"_s))
        text = u'*' + text + u'*';
    if (marks.contains(u"bold"_s))
        text = "**"_L1 + text + "**"_L1;
    // The comparison sees the wrapped text: a plain link whose text is its own address is sent
    // bare, while the same link in bold takes the bracketed form.
    if (!href.isEmpty())
        return text == href ? href : u'[' + text + "]("_L1 + href + u')';
    return text;
}

QString inlineContent(const QJsonObject &parent, const QString &prefix)
{
    QString out;
    for (const QJsonValue &v : parent.value("content"_L1).toArray()) {
        const QJsonObject node = v.toObject();
        const QString type = node.value("type"_L1).toString();
        if (type == "text"_L1) {
            out += textNode(node);
        } else if (type == "hardBreak"_L1) {
            out += u'\n';
        } else if (type == "mention"_L1) {
            const QString id = attr(node, u"id"_s);
            out += id.isEmpty() ? u'@' + attr(node, u"label"_s) : id;
        } else if (type == "channelMention"_L1) {
            const QString id = attr(node, u"id"_s);
            QString label = attr(node, u"label"_s);
            if (label.isEmpty())
                label = id;
            // With an empty label the id is shown instead, and with an empty id there is nothing
            // to link to, so plain "#label" is sent.
            out += id.isEmpty() ? u'#' + label : "[#"_L1 + label + "]("_L1 + prefix + id + u')';
        }
    }
    return out;
}

// Declared ahead because block and blocks call each other for quotes.
QString blocks(const QJsonArray &content, const QString &prefix);

QString block(const QJsonObject &node, const QString &prefix)
{
    const QString type = node.value("type"_L1).toString();
    if (type == "codeBlock"_L1)
        return "```\n"_L1 + inlineContent(node, prefix) + "\n```"_L1;
    if (type == "blockquote"_L1) {
        // The children are rendered before the split, so each line gets the prefix, code fences
        // included, and a quote within a quote yields "> > a". An empty quote still gives one "> "
        // line.
        QStringList lines = blocks(node.value("content"_L1).toArray(), prefix).split(u'\n');
        for (QString &line : lines)
            line.prepend("> "_L1);
        return lines.join(u'\n');
    }
    return inlineContent(node, prefix);
}

QString blocks(const QJsonArray &content, const QString &prefix)
{
    QStringList out;
    for (const QJsonValue &v : content)
        out << block(v.toObject(), prefix);
    return out.join(u'\n');
}

} // namespace

QString composerMarkdown(const QJsonObject &doc, const QString &permalinkPrefix)
{
    static const QRegularExpression blankRuns(u"\n{3,}"_s);
    // Empty paragraphs render as empty strings, so two of them between "a" and "b" give
    // "a\n\n\nb", which becomes "a\n\nb".
    return blocks(doc.value("content"_L1).toArray(), permalinkPrefix).replace(blankRuns, u"\n\n"_s).trimmed();
}

} // namespace quillo::views
