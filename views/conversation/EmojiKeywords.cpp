// Keyword text for the emoji picker's search, read once from the CLDR annotations (English)
// that the build takes from the system's unicode-cldr-core data.
#include "EmojiData.h"

#include "core/Logging.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

namespace quillo::views {

namespace {

// The annotations name most emoji without their variation selector.
QString bare(QString emoji)
{
    // Table keys and lookups both pass through here, so an emoji finds its words with or without
    // U+FE0F.
    return emoji.remove(QChar(0xFE0F));
}

// A few common words the annotations lack.
const QHash<QString, QString> &extraWords()
{
    // These keys go into the table as they are, so they must be written without U+FE0F, as the
    // heart is here.
    static const QHash<QString, QString> words {
        { QStringLiteral("😀"), QStringLiteral("happy smile") },
        { QStringLiteral("👍"), QStringLiteral("like yes good") },
        { QStringLiteral("🎉"), QStringLiteral("celebrate") },
        { QStringLiteral("❤"), QStringLiteral("love") },
    };
    return words;
}

// Adds to what the table already holds, so an emoji named in several elements or in both files
// collects the words of all of them.
void readAnnotations(const QString &path, QHash<QString, QString> &into)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcApp) << "emoji keywords missing:" << path;
        return;
    }
    // Separators become spaces and simplified() then joins runs of them: "Face | Grin" ends up as
    // "face grin".
    static const QRegularExpression separators(QStringLiteral("[|:,]"));
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("annotation"))
            continue;
        const QString emoji = bare(xml.attributes().value(QLatin1String("cp")).toString());
        const QString words = xml.readElementText().toLower().replace(separators, QStringLiteral(" ")).simplified();
        if (emoji.isEmpty() || words.isEmpty())
            continue;
        QString &text = into[emoji];
        text = text.isEmpty() ? words : text + QLatin1Char(' ') + words;
    }
    // What was read before the error stays in the table, so a damaged file costs only the rest of
    // its words.
    if (xml.hasError())
        qCWarning(lcApp) << "emoji keywords unreadable:" << path << xml.errorString();
}

const QHash<QString, QString> &keywordTable()
{
    // Read on first use, then shared by all lookups.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> out;
        readAnnotations(QStringLiteral(":/cldr/annotations/en.xml"), out);
        readAnnotations(QStringLiteral(":/cldr/annotationsDerived/en.xml"), out);
        // The extra words come after the annotations, and operator[] creates a missing entry, so
        // they can be found even when the files could not be read.
        for (auto it = extraWords().cbegin(); it != extraWords().cend(); ++it)
            out[it.key()] += QLatin1Char(' ') + it.value();
        return out;
    }();
    return table;
}

} // namespace

QString emojiKeywords(const QString &emoji)
{
    return keywordTable().value(bare(emoji));
}

QStringList searchEmoji(const QString &query)
{
    // The query is matched as one piece of text anywhere in the keywords: "eart" finds "heart",
    // but two words match only if they stand together in that order.
    const QString q = query.trimmed().toLower();
    QStringList out;
    if (q.isEmpty())
        return out;
    QSet<QString> seen;
    for (const EmojiCategory &category : emojiCategories()) {
        for (const QString &emoji : category.items) {
            // An emoji listed in two categories is kept at its first place only.
            if (!seen.contains(emoji) && emojiKeywords(emoji).contains(q)) {
                seen.insert(emoji);
                out.append(emoji);
            }
        }
    }
    return out;
}

} // namespace quillo::views
