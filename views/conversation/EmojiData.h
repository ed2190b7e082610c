#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quillo::views {

struct EmojiCategory {
    QString id;
    QString label;
    QString icon;
    QStringList items;
};

// The picker's eight categories, in order.
const QList<EmojiCategory> &emojiCategories();

// The keyword text of an emoji: lower-case English words separated by spaces, from the Unicode
// CLDR annotations built into the program ("" for an emoji they do not name).
QString emojiKeywords(const QString &emoji);

// Every emoji of every category whose keyword text contains the query (trimmed, lower-cased;
// nothing for an empty one), in category order, each once.
QStringList searchEmoji(const QString &query);

} // namespace quillo::views
