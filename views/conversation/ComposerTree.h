#pragma once

#include "ComposerFormats.h"

#include <QJsonObject>

class QTextDocument;

namespace quillo::views::composer {

// The editor's text document as the node tree drafts are kept in, and back. Blocks carry their
// kind and quote depth; consecutive code lines at one depth are one code block.
QJsonObject toTree(const QTextDocument &doc);

// Replaces the document's content with the tree. Anything that is not a document gives an empty
// one (answering false); nodes of unknown types are left out. `nextKey` numbers the mentions.
bool fromTree(QTextDocument &doc, const QJsonObject &tree, const Style &style, int &nextKey);

} // namespace quillo::views::composer
