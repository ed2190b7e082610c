/*
 * Sorts attachable files into kinds by extension and decides whether a file name falls under an
 * allowed kind. The table returned by fileCategories() feeds everything else: its ids form the
 * default allowed set, and its extensions form the set that isFileAllowed() checks. parseIdList()
 * and writeIdList() turn id lists from and to JSON text, and mergeAllowedCategories() combines the
 * two lists read back with the current table. No state is kept beyond the constant table.
 */
#include "app/ui/FileCategories.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace quillo::app {

const QList<FileCategory> &fileCategories()
{
    // Built once, on the first call. "key" stands in both presentations and config, so allowing
    // either one admits a .key file.
    static const QList<FileCategory> table {
        { QStringLiteral("images"), QStringLiteral("Images"),
            { "png", "jpg", "jpeg", "gif", "webp", "svg", "heic" } },
        { QStringLiteral("pdf"), QStringLiteral("PDF"), { "pdf" } },
        { QStringLiteral("documents"), QStringLiteral("Documents"),
            { "doc", "docx", "txt", "md", "rtf", "pages" } },
        { QStringLiteral("spreadsheets"), QStringLiteral("Spreadsheets"),
            { "xls", "xlsx", "csv", "numbers" } },
        { QStringLiteral("presentations"), QStringLiteral("Presentations"), { "ppt", "pptx", "key" } },
        { QStringLiteral("video"), QStringLiteral("Video"), { "mp4", "mov", "webm", "m4v" } },
        { QStringLiteral("audio"), QStringLiteral("Audio"), { "mp3", "wav", "m4a", "ogg", "aac" } },
        { QStringLiteral("archives"), QStringLiteral("Archives"), { "zip", "rar", "7z", "tar", "gz" } },
        { QStringLiteral("config"), QStringLiteral("Code & config"),
            { "conf", "cfg", "ini", "toml", "yaml", "yml", "env", "json", "xml", "log", "sh", "bash", "zsh",
                "sql", "service", "properties", "pem", "crt", "key" } },
    };
    return table;
}

QStringList allFileCategoryIds()
{
    QStringList ids;
    for (const FileCategory &c : fileCategories())
        ids << c.id;
    return ids;
}

QStringList mergeAllowedCategories(
    const std::optional<QStringList> &storedAllowed, const std::optional<QStringList> &storedKnown)
{
    const QStringList all = allFileCategoryIds();
    // No stored choice means that everything is allowed, whatever the known list says.
    if (!storedAllowed)
        return all;
    QStringList merged;
    for (const QString &id : *storedAllowed) {
        if (!merged.contains(id))
            merged << id;
    }
    // With stored allowed [pdf] and known [pdf, video], video stays off, while images, absent from
    // both, is appended. Without a known list every missing category counts as new and is switched
    // on.
    const QStringList known = storedKnown.value_or(QStringList());
    for (const QString &id : all) {
        if (!known.contains(id) && !merged.contains(id))
            merged << id;
    }
    return merged;
}

std::optional<QStringList> parseIdList(const QString &json)
{
    if (json.isNull())
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    // Elements that are not strings are skipped. "[]" gives an empty list rather than nullopt,
    // which keeps "nothing allowed" apart from "never stored".
    QStringList ids;
    for (const QJsonValue &v : doc.array()) {
        if (v.isString())
            ids << v.toString();
    }
    return ids;
}

QString writeIdList(const QStringList &ids)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}

QString fileExtension(const QString &fileName)
{
    // "a.tar.gz" gives "gz", "README" gives "readme", and a name ending in a dot gives an empty
    // extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
}

bool isFileAllowed(const QStringList &allowedIds, const QString &fileName)
{
    // The union over the allowed categories; an id that the table lacks adds nothing.
    QSet<QString> extensions;
    for (const FileCategory &c : fileCategories()) {
        if (allowedIds.contains(c.id)) {
            for (const QString &e : c.extensions)
                extensions.insert(e);
        }
    }
    if (extensions.isEmpty())
        return false;
    return extensions.contains(fileExtension(fileName));
}

} // namespace quillo::app
