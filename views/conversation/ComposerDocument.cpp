/*
 * Turns toolbar actions and typing into formats on the editor's `QTextDocument`, and reads those
 * formats back as active keys, JSON and Markdown. Marks, links, mentions, code blocks and quotes
 * live in the document itself; caret, selection and the marks waiting for the next typed text are
 * kept beside it. A user's edit arrives in two steps: `onContentsChange` notes its place, then
 * `onContentsChanged` repairs the formats around it and applies typing shortcuts. The class sets
 * `m_editing` during its own edits, so that those two handlers pass over them.
 */
#include "ComposerDocument.h"

#include "ComposerMarkdown.h"
#include "ComposerTree.h"
#include "client/format/Mentions.h"

#include <QJsonDocument>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace quillo::views {

using namespace composer;

namespace {

// A half-open span of document positions: the character at `end` is not part of it.
struct Range {
    int start, end;
};

// Calls `visit` for each fragment of the range (clipped to it), in document order.
template <typename F> void forFragments(const QTextDocument &doc, int start, int end, F &&visit)
{
    // The visitor must not change the document, since that would upset the block and fragment
    // iterators. Callers that want to edit collect ranges first and edit afterwards.
    for (QTextBlock block = doc.findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Cuts the fragment to the asked range: a fragment 4 to 10 in a range 6 to 20 is
            // visited as 6 to 10. One that only touches the range gives a == b and is skipped.
            const int a = qMax(start, f.position()), b = qMin(end, f.position() + f.length());
            if (a < b)
                visit(block, f, Range { a, b });
        }
    }
}

// Both positions must be valid in the document. With equal ones the cursor selects nothing.
QTextCursor selecting(QTextDocument *doc, int start, int end)
{
    QTextCursor c(doc);
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    return c;
}

} // namespace

ComposerDocument::ComposerDocument(QObject *parent)
    : QObject(parent)
{
}

void ComposerDocument::setTextDocument(QQuickTextDocument *document)
{
    if (m_quickDocument == document)
        return;
    m_quickDocument = document;
    setDocument(document ? document->textDocument() : nullptr);
    emit textDocumentChanged();
}

void ComposerDocument::setDocument(QTextDocument *document)
{
    // Drops the connections to the old document, which would otherwise go on reporting edits whose
    // positions mean nothing in the new one. Waiting marks are discarded for the same reason.
    if (m_doc)
        m_doc->disconnect(this);
    m_doc = document;
    m_pending.reset();
    if (!m_doc)
        return;
    // The document reports where it changed only once it has a layout.
    m_doc->documentLayout();
    connect(m_doc, &QTextDocument::contentsChange, this, &ComposerDocument::onContentsChange);
    connect(m_doc, &QTextDocument::contentsChanged, this, &ComposerDocument::onContentsChanged);
}

void ComposerDocument::setCursorPosition(int position)
{
    // Waiting marks belong to a single caret position. Reporting the same position again keeps
    // them; any move drops them.
    if (m_pending && m_pending->position != position)
        m_pending.reset();
    m_cursor = position;
    emit activeChanged();
}

// The two ends are stored as they come and may be in either order or briefly out of step, so users
// of them sort with `qMin` and `qMax`.
void ComposerDocument::setSelectionStart(int position)
{
    m_selectionStart = position;
    emit activeChanged();
}

void ComposerDocument::setSelectionEnd(int position)
{
    m_selectionEnd = position;
    emit activeChanged();
}

void ComposerDocument::setAccent(const QColor &color)
{
    // Changes only the style used for formats written from now on; no text is reformatted here.
    m_style.accent = color;
    emit styleChanged();
}

void ComposerDocument::setCodeBackground(const QColor &color)
{
    m_style.codeBackground = color;
    emit styleChanged();
}

Marks ComposerDocument::marksAt(int position) const
{
    // Waiting marks take precedence over the document, so the toolbar shows what the next typed
    // character will look like.
    if (m_pending && m_pending->position == position)
        return m_pending->marks;
    if (!m_doc)
        return 0;
    QTextCursor c(m_doc);
    // `characterCount` includes the closing paragraph separator: "abc" counts 4 and has the caret
    // positions 0 to 3. Clamping keeps an outdated caret position from being set on a shorter
    // document.
    c.setPosition(qBound(0, position, m_doc->characterCount() - 1));
    return pieceOf(c.charFormat()).marks;
}

bool ComposerDocument::inCodeBlock(int position) const
{
    return m_doc && blockKindOf(m_doc->findBlock(position).blockFormat()) == BlockKind::Code;
}

Marks ComposerDocument::commonMarks(int start, int end) const
{
    // Starts with all bits set and keeps those that every text fragment shares: bold and italic
    // followed by bold leaves bold. Mentions and code lines carry no marks and are passed over, as
    // otherwise one mention in the selection would clear the result.
    Marks marks = ~0;
    bool any = false;
    forFragments(*m_doc, start, end, [&](const QTextBlock &block, const QTextFragment &f, Range) {
        const Piece p = pieceOf(f.charFormat());
        if (p.kind != Inline::Text || blockKindOf(block.blockFormat()) == BlockKind::Code)
            return;
        marks &= p.marks;
        any = true;
    });
    // Without this check a selection holding nothing but mentions or code would report every mark
    // as set.
    return any ? marks : 0;
}

QStringList ComposerDocument::active() const
{
    if (!m_doc)
        return {};
    const int start = qMin(m_selectionStart, m_selectionEnd), end = qMax(m_selectionStart, m_selectionEnd);
    const Marks marks = start < end ? commonMarks(start, end) : marksAt(m_cursor);
    QStringList keys;
    for (const auto &[mark, name] : kMarkNames) {
        if (marks & mark)
            keys << QString::fromLatin1(name.data(), qsizetype(name.size()));
    }
    // Block keys come from one block only, the first of the selection or the one with the caret,
    // unlike the marks, which must hold over the whole selection.
    const QTextBlockFormat block = m_doc->findBlock(start < end ? start : m_cursor).blockFormat();
    if (blockKindOf(block) == BlockKind::Code)
        keys << u"codeBlock"_s;
    if (quoteDepthOf(block) > 0)
        keys << u"blockquote"_s;
    return keys;
}

void ComposerDocument::toggle(const QString &key)
{
    if (!m_doc)
        return;
    // A mark is tried first; `markNamed` yielding zero means that the key is not a mark. A key
    // that is neither mark nor block changes nothing.
    if (const Mark mark = markNamed(key))
        toggleMark(mark);
    else if (key == "codeBlock"_L1 || key == "blockquote"_L1)
        toggleBlock(key);
    emit activeChanged();
}

void ComposerDocument::toggleMark(Mark mark)
{
    const int start = qMin(m_selectionStart, m_selectionEnd), end = qMax(m_selectionStart, m_selectionEnd);
    // The exclusive or flips one bit. Because `marksAt` reads the waiting marks, pressing the same
    // button twice at one caret returns to the first state, and pressing two buttons adds them up.
    if (start == end) {
        // Nothing selected: the mark applies to what is typed next at the caret.
        m_pending = Pending { m_cursor, marksAt(m_cursor) ^ mark };
        return;
    }
    // A partly marked selection is first marked throughout; only a fully marked one loses the
    // mark. With "ab" bold and "cd" plain, the first press makes all four bold and the second
    // makes them plain.
    const bool all = commonMarks(start, end) & mark;
    setMarks(start, end, [&](Marks m) { return all ? m & ~mark : m | mark; });
}

// Rewrites the marks of each text run through `change`. A null `href` keeps the link each run has;
// otherwise all runs get the given one. Mentions and code blocks are left as they are.
void ComposerDocument::setMarks(
    int start, int end, const std::function<Marks(Marks)> &change, const QString *href)
{
    // Collected before editing because new formats split and merge fragments. The stored positions
    // stay right, since formatting does not change the length of the text.
    QList<std::pair<Range, Piece>> runs;
    forFragments(*m_doc, start, end, [&](const QTextBlock &block, const QTextFragment &f, Range r) {
        const Piece p = pieceOf(f.charFormat());
        if (p.kind == Inline::Text && blockKindOf(block.blockFormat()) != BlockKind::Code)
            runs.append({ r, p });
    });
    // This also runs inside `onContentsChanged`, where the flag is already set. Clearing it then
    // would let the rest of that repair be taken for typing, so only the outermost user resets it.
    const bool outer = !m_editing;
    m_editing = true;
    QTextCursor c(m_doc);
    // Groups the changes so that one undo takes them all back.
    c.beginEditBlock();
    for (const auto &[r, p] : runs) {
        QTextCursor run = selecting(m_doc, r.start, r.end);
        run.setCharFormat(textFormat(change(p.marks), href ? *href : p.href, m_style));
    }
    c.endEditBlock();
    if (outer)
        m_editing = false;
}

void ComposerDocument::toggleBlock(const QString &key)
{
    const int start = qMin(m_selectionStart, m_selectionEnd), end = qMax(m_selectionStart, m_selectionEnd);
    QList<QTextBlock> blocks;
    // Gathers the blocks from the start of the selection to the one holding its end, or just the
    // caret's block when nothing is selected. A block that is touched only in part is changed as a
    // whole.
    for (QTextBlock b = m_doc->findBlock(start == end ? m_cursor : start); b.isValid(); b = b.next()) {
        blocks << b;
        if (b.contains(start == end ? m_cursor : end) || b.position() > end)
            break;
    }
    const bool code = key == "codeBlock"_L1;
    // As with marks, the format is removed only if every block has it; a mixed selection gets it
    // everywhere.
    const bool all = std::all_of(blocks.begin(), blocks.end(), [&](const QTextBlock &b) {
        return code ? blockKindOf(b.blockFormat()) == BlockKind::Code : quoteDepthOf(b.blockFormat()) > 0;
    });
    m_editing = true;
    QTextCursor c(m_doc);
    c.beginEditBlock();
    for (const QTextBlock &b : blocks) {
        // Kind and quote depth are independent, so a quoted paragraph stays quoted when it becomes
        // code. Quoting a mixed selection deepens each line: depths 0 and 1 become 1 and 2.
        // Removing takes one level off each, so a line at depth 2 is still quoted afterwards.
        BlockKind kind = blockKindOf(b.blockFormat());
        int depth = quoteDepthOf(b.blockFormat());
        if (code)
            kind = all ? BlockKind::Paragraph : BlockKind::Code;
        else
            depth = qMax(0, depth + (all ? -1 : 1));
        // A block's length counts its separator; leaving that out keeps the selection from
        // reaching into the next block.
        QTextCursor line = selecting(m_doc, b.position(), b.position() + b.length() - 1);
        line.setBlockFormat(blockFormat(kind, depth, m_style));
        // Code lines hold plain text; lines leaving a code block start without marks.
        if (code)
            line.setCharFormat(
                kind == BlockKind::Code ? codeBlockTextFormat(m_style) : textFormat(0, {}, m_style));
    }
    c.endEditBlock();
    m_editing = false;
    m_pending.reset();
}

bool ComposerDocument::setLink(int start, int end, const QString &href)
{
    // Refused without touching the document if there is nothing to link or the address is not
    // accepted.
    if (!m_doc || start == end || !isWebAddress(href))
        return false;
    // The marks pass through unchanged, so a bold word stays bold as a link.
    setMarks(
        qMin(start, end), qMax(start, end), [](Marks m) { return m; }, &href);
    return true;
}

int ComposerDocument::insertMention(
    int start, int end, const QString &kind, const QString &id, const QString &label)
{
    if (!m_doc)
        return start;
    // Only `#` makes a channel mention; any other kind is treated as a user.
    const Inline type = kind == "#"_L1 ? Inline::ChannelMention : Inline::Mention;
    const QString name = label.isEmpty() ? id : label;
    m_editing = true;
    QTextCursor c = selecting(m_doc, qMin(start, end), qMax(start, end));
    c.beginEditBlock();
    // Code lines hold plain text only, so no mention piece is created there; for a user the id is
    // written instead of the label.
    if (inCodeBlock(start))
        c.insertText(
            type == Inline::Mention ? id : pieceText(type, name) + u' ', codeBlockTextFormat(m_style));
    else
        c.insertText(pieceText(type, name), pieceFormat(type, id, name, ++m_nextKey, m_style));
    // The space has a plain format of its own, so typing goes on outside the mention. The position
    // returned is the one behind this space.
    c.insertText(u" "_s, inCodeBlock(start) ? codeBlockTextFormat(m_style) : textFormat(0, {}, m_style));
    c.endEditBlock();
    m_editing = false;
    m_pending.reset();
    emit activeChanged();
    return c.position();
}

bool ComposerDocument::inMention(int position) const
{
    if (!m_doc || position < 0 || position >= m_doc->characterCount() - 1)
        return false;
    QTextCursor c(m_doc);
    // A cursor reports the format of the character before it, so the character at `position` is
    // looked at from one place further on.
    c.setPosition(position + 1);
    // At a block's start the cursor reports the character after it; that is not this one.
    return !c.atBlockStart() && pieceOf(c.charFormat()).kind != Inline::Text;
}

QString ComposerDocument::toJson() const
{
    // A composer with nothing but white space counts as empty and gives an empty string, not an
    // empty tree.
    if (!m_doc || m_doc->toPlainText().trimmed().isEmpty())
        return {};
    return QString::fromUtf8(QJsonDocument(toTree(*m_doc)).toJson(QJsonDocument::Compact));
}

void ComposerDocument::load(const QString &json)
{
    if (!m_doc)
        return;
    m_editing = true;
    // Text that is not valid JSON gives an empty object here. The flag around the call keeps the
    // loaded text from being treated as typed, so a line of three backticks in it does not turn
    // into a code block.
    fromTree(*m_doc, QJsonDocument::fromJson(json.toUtf8()).object(), m_style, m_nextKey);
    m_editing = false;
    m_pending.reset();
    emit activeChanged();
}

QString ComposerDocument::markdown() const
{
    return m_doc ? composerMarkdown(toTree(*m_doc), client::permalinkPrefix()) : QString();
}

void ComposerDocument::onContentsChange(int from, int removed, int added)
{
    if (m_editing)
        return;
    // Only takes notes: the document is still in the middle of the edit here and must not be
    // changed until `onContentsChanged`.
    m_changeFrom = from;
    m_changeRemoved = removed;
    m_changeAdded = added;
    // The editor moves its caret before the document says the edit is done, which would drop
    // marks waiting at the old caret: keep them for this edit now.
    m_changePending.reset();
    // A pure deletion adds no text that the waiting marks could apply to, so it does not take them
    // along.
    if (m_pending && m_pending->position == from && added > 0)
        m_changePending = m_pending;
}

// Runs once the editor's edit is complete, when the document may be changed again.
void ComposerDocument::onContentsChanged()
{
    // A negative start means that no edit is noted, so a bare `contentsChanged` signal does
    // nothing.
    if (m_editing || m_changeFrom < 0)
        return;
    // Copied and reset before any repair, so one noted edit is handled exactly once.
    const int from = m_changeFrom, removed = m_changeRemoved, added = m_changeAdded;
    m_changeFrom = -1;
    // Kept to the last valid caret position, because the cursors below are set to it.
    const int to = qMin(from + added, m_doc->characterCount() - 1);
    m_editing = true;
    QTextCursor group(m_doc);
    group.beginEditBlock();
    // Marks the user asked for settle the format of the new text completely. Only when there were
    // none is the format it took over from its neighbours examined.
    if (added > 0 && !applyPendingMarks(from, added))
        dropBorrowedPieces(from, to);
    // Comes before the mention check: a mention pasted into a code block becomes plain text here,
    // so the next step no longer finds one.
    keepCodeBlocksPlain(from, to);
    // The last argument is true only for a pure deletion. Replacing part of a mention by other
    // text counts as typing in it, so the new text is not lost.
    keepMentionsWhole(from, to, removed > 0 && added == 0);
    // Only a single added character can trigger a shortcut, so pasted text keeps its asterisks and
    // backticks. The mention check removes text only when nothing was added, so `from + 1` is
    // still the caret here.
    if (added == 1)
        applyInputRules(from + 1);
    // Closing the group makes the document send its change signals, so the flag is cleared only
    // afterwards.
    group.endEditBlock();
    m_editing = false;
    emit activeChanged();
}

bool ComposerDocument::applyPendingMarks(int from, int added)
{
    // Taken out and emptied at once, so the marks cannot reach a later edit even if this one has
    // no use for them, as in a code block.
    const std::optional<Pending> taken = std::exchange(m_changePending, std::nullopt);
    if (m_pending && m_pending->position == from)
        m_pending.reset();
    if (!taken || inCodeBlock(from))
        return false;
    const Pending pending = *taken;
    // The empty address keeps the new text out of a link it may have been typed in.
    selecting(m_doc, from, from + added).setCharFormat(textFormat(pending.marks, {}, m_style));
    return true;
}

// Text typed at the end of a link or mention takes its format from it; it belongs to neither.
void ComposerDocument::dropBorrowedPieces(int from, int to)
{
    QTextCursor after(m_doc);
    after.setPosition(to);
    const bool atBlockEnd = after.atBlockEnd();
    // Steps over the next character so that the cursor reports that character's format. At the end
    // of a block there is no such neighbour, and an empty piece stands in for it.
    after.movePosition(QTextCursor::NextCharacter);
    const Piece next = atBlockEnd ? Piece {} : pieceOf(after.charFormat());
    QList<std::pair<Range, Piece>> borrowed;
    forFragments(*m_doc, from, to, [&](const QTextBlock &, const QTextFragment &f, Range r) {
        const Piece p = pieceOf(f.charFormat());
        // Text belongs inside when the character after it carries the same key or address. Typing
        // within a linked word therefore stays linked, while typing at its end finds a different
        // neighbour and loses the link. Text inside a mention is left for `keepMentionsWhole`.
        const bool sharedPiece = p.kind != Inline::Text && next.kind == p.kind && next.key == p.key;
        const bool sharedLink = !p.href.isEmpty() && next.href == p.href;
        if ((p.kind != Inline::Text && !sharedPiece) || (!p.href.isEmpty() && !sharedLink))
            borrowed.append({ r, p });
    });
    // Text leaving a link keeps its marks, so bold goes on; text leaving a mention starts plain.
    for (const auto &[r, p] : borrowed)
        selecting(m_doc, r.start, r.end)
            .setCharFormat(textFormat(p.kind == Inline::Text ? p.marks : 0, {}, m_style));
}

void ComposerDocument::keepCodeBlocksPlain(int from, int to)
{
    const QTextCharFormat plain = codeBlockTextFormat(m_style);
    for (QTextBlock b = m_doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        if (blockKindOf(b.blockFormat()) != BlockKind::Code)
            continue;
        // Stops at the first fragment that differs. A block that is already plain is not written
        // to, which avoids needless entries in the undo history.
        bool clean = true;
        for (auto it = b.begin(); !it.atEnd() && clean; ++it)
            clean = it.fragment().charFormat() == plain;
        if (!clean)
            selecting(m_doc, b.position(), b.position() + b.length() - 1).setCharFormat(plain);
    }
}

// A mention is edited as a whole: text typed beside it stays text, a deletion that cuts into it
// removes all of it, and typing inside it leaves its text as plain text.
void ComposerDocument::keepMentionsWhole(int from, int to, bool deleting)
{
    struct Run {
        Range range;
        Piece piece;
        QString text;
    };
    QList<Run> runs;
    // Whole blocks are searched, not just the changed range, because a mention cut by the edit can
    // reach beyond it.
    const QTextBlock first = m_doc->findBlock(from), last = m_doc->findBlock(to);
    forFragments(*m_doc, first.position(), last.position() + last.length() - 1,
        [&](const QTextBlock &, const QTextFragment &f, Range r) {
            const Piece p = pieceOf(f.charFormat());
            if (p.kind == Inline::Text)
                return;
            const QString text = f.text().mid(r.start - f.position(), r.end - r.start);
            // Joins neighbouring fragments with the same key into one mention. The key tells two
            // mentions of the same user apart even when they stand side by side.
            if (!runs.isEmpty() && runs.last().piece.key == p.key && runs.last().range.end == r.start) {
                runs.last().range.end = r.end;
                runs.last().text += text;
            } else {
                runs.append({ r, p, text });
            }
        });
    const QTextCharFormat plain = textFormat(0, {}, m_style);
    // Goes from back to front: removing text shifts only what follows, so the ranges still to be
    // handled stay right.
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        // Compares what is there with what the mention should show. If that is "Ann", then "Annx"
        // and "xAnn" keep the mention and free the x, "An" left by a deletion is removed, and
        // "Axnn" becomes plain text as a whole.
        const QString shown = pieceText(it->piece.kind, it->piece.label);
        const Range r = it->range;
        if (it->text == shown)
            continue;
        if (it->text.startsWith(shown))
            selecting(m_doc, r.start + shown.size(), r.end).setCharFormat(plain);
        else if (it->text.endsWith(shown))
            selecting(m_doc, r.start, r.end - shown.size()).setCharFormat(plain);
        else if (deleting)
            selecting(m_doc, r.start, r.end).removeSelectedText();
        else
            selecting(m_doc, r.start, r.end).setCharFormat(plain);
    }
}

// What typing turns into formatting, checked against the text before the caret.
bool ComposerDocument::applyInputRules(int caret)
{
    // Looks up the block of the character just typed, which lies before the caret. Code blocks are
    // exempt, so markers stay literal there.
    const QTextBlock block = m_doc->findBlock(caret - 1);
    if (!block.isValid() || blockKindOf(block.blockFormat()) == BlockKind::Code)
        return false;
    // Ends at the caret, so text behind it cannot complete a rule. A backtick typed in front of
    // two others gives only "`" here and makes no code block.
    const QString before = block.text().left(caret - block.position());
    const int depth = quoteDepthOf(block.blockFormat());
    QTextCursor line = selecting(m_doc, block.position(), block.position() + block.length() - 1);
    // A paragraph of exactly three backticks becomes a code block; "> " at a line's start a quote.
    if (block.text() == "```"_L1 && before == "```"_L1) {
        // The cursor survives the removal and stays in the emptied block, so both formats below
        // land on it. The character format makes the next typed text code as well.
        line.removeSelectedText();
        line.setBlockFormat(blockFormat(BlockKind::Code, depth, m_style));
        line.setCharFormat(codeBlockTextFormat(m_style));
        return true;
    }
    if (before == "> "_L1) {
        // Removes just the two typed characters and keeps the rest of the line. In a line that is
        // already quoted the depth goes up by one, so quotes can be nested.
        selecting(m_doc, block.position(), caret).removeSelectedText();
        line.setBlockFormat(blockFormat(BlockKind::Paragraph, depth + 1, m_style));
        return true;
    }
    return wrapInputRule(line, before);
}

bool ComposerDocument::wrapInputRule(const QTextCursor &line, const QString &before)
{
    struct Rule {
        QRegularExpression pattern; // group 1: the whole marked text; group 2: what it marks
        // Length of the marker on one side.
        int marker;
        Mark mark;
    };
    // The first match wins. The character classes keep a marker from matching part of a longer
    // one: in `**a*` neither bold nor italic fits, so half-typed bold does not turn italic. U+2028
    // is the line break within a block, which the three-backtick form may not cross.
    static const Rule rules[] = {
        { QRegularExpression(u"(```([^`\\x{2028}]+)```)$"_s), 3, Code },
        { QRegularExpression(u"(?:^|[^*])(\\*\\*([^*]+)\\*\\*)$"_s), 2, Bold },
        { QRegularExpression(u"(?:^|[^~])(~~([^~]+)~~)$"_s), 2, Strike },
        { QRegularExpression(u"(?:^|[^`])(`([^`]+)`)$"_s), 1, Code },
        { QRegularExpression(u"(?:^|\\s)(\\*([^*\\s](?:[^*]*[^*\\s])?)\\*)$"_s), 1, Italic },
    };
    const int base = line.block().position();
    for (const Rule &rule : rules) {
        const QRegularExpressionMatch m = rule.pattern.match(before);
        if (!m.hasMatch())
            continue;
        // Group 1 leaves out the character that the pattern may take in before the marker. For
        // "say **hi**" in a block at 0, `start` is 4 and `innerLength` 2: positions 8 to 10 go
        // first, then 4 to 6, leaving "say hi" with 4 to 6 bold.
        const int start = base + int(m.capturedStart(1));
        const int innerLength = int(m.capturedLength(2));
        // The closing marker is removed before the opening one, as the other order would shift its
        // position.
        selecting(m_doc, start + rule.marker + innerLength, start + 2 * rule.marker + innerLength)
            .removeSelectedText();
        selecting(m_doc, start, start + rule.marker).removeSelectedText();
        setMarks(start, start + innerLength, [&](Marks marks) { return marks | rule.mark; });
        // What is typed next is not marked.
        const int end = start + innerLength;
        // Read after the marks are set, so `marksAt` includes the new one and it has to be masked
        // out; other marks carry on. The caret arriving at `end` leaves this entry in place.
        m_pending = Pending { end, marksAt(end) & ~rule.mark };
        return true;
    }
    return false;
}

} // namespace quillo::views
