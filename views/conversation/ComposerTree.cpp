/*
 * Converts between the text document, a flat run of blocks that each carry a kind and a quote
 * depth, and the nested JSON tree. Writing the tree rebuilds quotes from changes in depth and
 * gathers neighbouring code lines into one node. Loading flattens it again: quotes become a depth,
 * and each code line becomes a block of its own. Mentions travel through their format properties,
 * and loading numbers them from the caller's counter.
 */
#include "ComposerTree.h"

#include <QJsonArray>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace quillo::views::composer {

namespace {

// Qt's soft break inside a block. The tree has a hardBreak node in its place, or a newline within
// code.
constexpr QChar kLineSeparator(0x2028);

QJsonObject node(const QString &type)
{
    return { { "type"_L1, type } };
}

QJsonObject pieceNode(const Piece &p)
{
    QJsonObject n = node(p.kind == Inline::Mention ? u"mention"_s : u"channelMention"_s);
    n.insert("attrs"_L1, QJsonObject { { "id"_L1, p.id }, { "label"_L1, p.label } });
    return n;
}

// The order is fixed, with the link last, so equal marks always give equal arrays. appendText
// relies on that when it compares them.
QJsonArray marksOf(const Piece &p)
{
    QJsonArray marks;
    for (const auto &[bit, name] : kMarkNames) {
        if (p.marks & bit)
            marks.append(node(QString::fromLatin1(name.data(), qsizetype(name.size()))));
    }
    if (!p.href.isEmpty()) {
        QJsonObject link = node(u"link"_s);
        link.insert("attrs"_L1, QJsonObject { { "href"_L1, p.href } });
        marks.append(link);
    }
    return marks;
}

// Appends text, merging it into the previous text node when the marks are the same.
void appendText(QJsonArray &content, const QString &text, const QJsonArray &marks)
{
    if (text.isEmpty())
        return;
    if (!content.isEmpty()) {
        QJsonObject last = content.last().toObject();
        // A missing "marks" reads as an empty array, so unmarked text merges with unmarked text.
        if (last.value("type"_L1) == "text"_L1 && last.value("marks"_L1).toArray() == marks) {
            last.insert("text"_L1, last.value("text"_L1).toString() + text);
            // The node taken from the array is a copy, so the longer text has to be written back.
            content[content.size() - 1] = last;
            return;
        }
    }
    QJsonObject n = node(u"text"_s);
    n.insert("text"_L1, text);
    if (!marks.isEmpty())
        n.insert("marks"_L1, marks);
    content.append(n);
}

// Walks the block's fragments. A mention node is built from the format's properties and not from
// the visible text, and its neighbouring fragments with the same key give a single node.
QJsonArray inlineContent(const QTextBlock &block)
{
    QJsonArray content;
    int lastKey = -1;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        const Piece p = pieceOf(frag.charFormat());
        if (p.kind != Inline::Text) {
            // One mention may span fragments only when something split its format.
            if (p.key != lastKey)
                content.append(pieceNode(p));
            lastKey = p.key;
            continue;
        }
        // Forgets the mention once text follows, so a piece after that text is written as its own
        // node even if it has the same key.
        lastKey = -1;
        const QJsonArray marks = marksOf(p);
        // "a", a separator and "b" give text, hardBreak, text. A separator at the end leaves an
        // empty last part, which appendText skips, so only the break is added.
        const QStringList lines = frag.text().remove(QChar::ObjectReplacementCharacter).split(kLineSeparator);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                content.append(node(u"hardBreak"_s));
            appendText(content, lines[i], marks);
        }
    }
    return content;
}

// Leaves "content" out when it is empty, so a blank line is stored as just {"type": "paragraph"}.
QJsonObject withContent(QJsonObject n, const QJsonArray &content)
{
    if (!content.isEmpty())
        n.insert("content"_L1, content);
    return n;
}

// The open quotes: levels[i] collects the finished nodes at depth i, and levels[0] belongs to the
// document itself. Closing a level wraps it in a blockquote and appends that to its parent. For
// "a" at depth 0, "b" at 2 and "c" at 1, the step to 1 puts quote[b] in levels[1], "c" joins it
// there, and the step to 0 leaves a, quote[quote[b], c].
struct Nesting {
    QList<QJsonArray> levels { QJsonArray() };

    void to(int depth)
    {
        while (levels.size() - 1 > depth) {
            const QJsonArray inner = levels.takeLast();
            levels.last().append(withContent(node(u"blockquote"_s), inner));
        }
        while (levels.size() - 1 < depth)
            levels.append(QJsonArray());
    }
};

void insertInline(QTextCursor &cursor, const QJsonArray &content, const Style &style, int &nextKey)
{
    for (const QJsonValue &v : content) {
        const QJsonObject n = v.toObject();
        const QString type = n.value("type"_L1).toString();
        const QJsonObject attrs = n.value("attrs"_L1).toObject();
        if (type == "text"_L1) {
            Marks marks = 0;
            QString href;
            for (const QJsonValue &m : n.value("marks"_L1).toArray()) {
                const QString name = m.toObject().value("type"_L1).toString();
                if (name == "link"_L1) {
                    const QString target
                        = m.toObject().value("attrs"_L1).toObject().value("href"_L1).toString();
                    // A link to anything but a web address is dropped here, while its text and
                    // other marks are kept.
                    if (isWebAddress(target))
                        href = target;
                }
                marks |= markNamed(name);
            }
            QString text = n.value("text"_L1).toString();
            // A newline passed to insertText would start a new block, so it goes in as a soft
            // break and is written back as a hardBreak.
            cursor.insertText(text.replace(u'\n', kLineSeparator), textFormat(marks, href, style));
        } else if (type == "hardBreak"_L1) {
            cursor.insertText(QString(kLineSeparator), textFormat(0, {}, style));
        } else if (type == "mention"_L1 || type == "channelMention"_L1) {
            const Inline kind = type == "mention"_L1 ? Inline::Mention : Inline::ChannelMention;
            const QString id = attrs.value("id"_L1).toString();
            QString label = attrs.value("label"_L1).toString();
            if (label.isEmpty())
                label = id;
            cursor.insertText(pieceText(kind, label), pieceFormat(kind, id, label, ++nextKey, style));
        }
    }
}

// A quote makes no block itself; it only raises the depth for its children. `first` is passed by
// reference through the recursion so that exactly one block, however deeply quoted, reuses the one
// the document already has. Without it a loaded draft would begin with an extra blank line. Types
// other than quotes and code are loaded as paragraphs.
void insertBlocks(
    QTextCursor &cursor, const QJsonArray &blocks, int depth, bool &first, const Style &style, int &nextKey)
{
    auto newBlock = [&](BlockKind kind) {
        const QTextBlockFormat format = blockFormat(kind, depth, style);
        if (first)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(
                format, kind == BlockKind::Code ? codeBlockTextFormat(style) : textFormat(0, {}, style));
        first = false;
    };
    for (const QJsonValue &v : blocks) {
        const QJsonObject b = v.toObject();
        const QString type = b.value("type"_L1).toString();
        if (type == "blockquote"_L1) {
            insertBlocks(cursor, b.value("content"_L1).toArray(), depth + 1, first, style, nextKey);
        } else if (type == "codeBlock"_L1) {
            QString code;
            for (const QJsonValue &t : b.value("content"_L1).toArray())
                code += t.toObject().value("text"_L1).toString();
            // "a\nb" becomes two code blocks in the document. Empty code still splits into one
            // empty string and so keeps one empty line.
            for (const QString &line : code.split(u'\n')) {
                newBlock(BlockKind::Code);
                cursor.insertText(line, codeBlockTextFormat(style));
            }
        } else {
            newBlock(BlockKind::Paragraph);
            insertInline(cursor, b.value("content"_L1).toArray(), style, nextKey);
        }
    }
}

} // namespace

QJsonObject toTree(const QTextDocument &doc)
{
    Nesting nesting;
    std::optional<QString> code; // the code block being collected, at the innermost depth
    auto flush = [&] {
        if (code) {
            QJsonArray content;
            appendText(content, *code, {});
            nesting.levels.last().append(withContent(node(u"codeBlock"_s), content));
            code.reset();
        }
    };
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // A negative depth would make Nesting close its last level, which must stay.
        const int depth = qMax(0, quoteDepthOf(format));
        const bool isCode = blockKindOf(format) == BlockKind::Code;
        // Has to run before the nesting moves: flush appends to the innermost level, which must
        // still be the one the code lines came from.
        if (!isCode || nesting.levels.size() - 1 != depth)
            flush();
        nesting.to(depth);
        const QString text = block.text().replace(kLineSeparator, u'\n');
        // An engaged but empty value is a block whose first line is blank, so "" followed by "x"
        // gives "\nx" and keeps that line.
        if (isCode)
            code = code ? *code + u'\n' + text : text;
        else
            nesting.levels.last().append(withContent(node(u"paragraph"_s), inlineContent(block)));
    }
    // A document may end inside code or a quote. The code goes in first, then the open quotes are
    // closed around it.
    flush();
    nesting.to(0);
    return withContent(node(u"doc"_s), nesting.levels.first());
}

// Replaces the whole document as one undo step. A tree whose type is not "doc" still empties it
// and answers false. Each mention loaded advances nextKey by one, so the caller should carry the
// counter on to keep later keys distinct.
bool fromTree(QTextDocument &doc, const QJsonObject &tree, const Style &style, int &nextKey)
{
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // Removing the text leaves one block behind, which could keep its old quote or code format.
    cursor.setBlockFormat(blockFormat(BlockKind::Paragraph, 0, style));
    cursor.setCharFormat(textFormat(0, {}, style));
    const bool isDoc = tree.value("type"_L1) == "doc"_L1;
    if (isDoc) {
        bool first = true;
        insertBlocks(cursor, tree.value("content"_L1).toArray(), 0, first, style, nextKey);
    }
    cursor.endEditBlock();
    return isDoc;
}

} // namespace quillo::views::composer
