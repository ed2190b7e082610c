/*
 * Hands the emoji tables to QML: the category maps leave out the emoji themselves, which are
 * fetched by category id, and searches go straight to the keyword search.
 */
#include "EmojiCatalog.h"

#include "EmojiData.h"

#include <QVariantMap>

namespace quillo::views {

QVariantList EmojiCatalog::categories() const
{
    QVariantList out;
    for (const EmojiCategory &c : emojiCategories())
        out.append(QVariantMap { { QStringLiteral("id"), c.id }, { QStringLiteral("label"), c.label },
            { QStringLiteral("icon"), c.icon } });
    return out;
}

QStringList EmojiCatalog::defaults() const
{
    return { QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"), QStringLiteral("🎉"),
        QStringLiteral("😮"), QStringLiteral("😢"), QStringLiteral("🙏"), QStringLiteral("🔥") };
}

QStringList EmojiCatalog::items(const QString &categoryId) const
{
    // Ids are compared exactly, including case; an unknown one gives an empty list.
    for (const EmojiCategory &c : emojiCategories())
        if (c.id == categoryId)
            return c.items;
    return {};
}

QStringList EmojiCatalog::search(const QString &query) const
{
    return searchEmoji(query);
}

} // namespace quillo::views
