/*
 * Edits the block formats of a QTextDocument in place, so that the first block's top margin and
 * the last visible block's bottom margin become 0. Each edit is made only where the format still
 * differs, so trimming the same document twice changes nothing the second time.
 */
#include "TextEdges.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace quillo::views {

namespace {
void setMargin(const QTextBlock &block, bool top)
{
    const QTextBlockFormat now = block.blockFormat();
    if ((top ? now.topMargin() : now.bottomMargin()) == 0)
        return;
    // Holds one property only, so the merge leaves the block's other formatting as it was.
    QTextBlockFormat change;
    if (top)
        change.setTopMargin(0);
    else
        change.setBottomMargin(0);
    QTextCursor(block).mergeBlockFormat(change);
}
} // namespace

void TextEdges::trim(QQuickTextDocument *document) const
{
    QTextDocument *doc = document ? document->textDocument() : nullptr;
    if (!doc || doc->isEmpty())
        return;
    QTextBlock last = doc->lastBlock();
    // A table is always followed by a block; an empty one there is only its end.
    const QTextBlock beforeLast = last.previous();
    // The length counts the block separator, so an empty block has length 1.
    if (last.length() <= 1 && beforeLast.isValid() && QTextCursor(beforeLast).currentTable()) {
        if (last.blockFormat().lineHeightType() != QTextBlockFormat::FixedHeight) {
            QTextBlockFormat none;
            none.setLineHeight(0, QTextBlockFormat::FixedHeight);
            none.setTopMargin(0);
            none.setBottomMargin(0);
            QTextCursor(last).mergeBlockFormat(none);
        }
        last = beforeLast;
    }
    setMargin(doc->firstBlock(), true);
    setMargin(last, false);
}

} // namespace quillo::views
