/*
 * Copies the bytes of a cached media item into the download folder under a cleaned name that no
 * file there has yet. The folder is one string shared by the whole process, with the user's
 * standard location as its default. A save looks up the item, makes the folder, searches for a
 * free path, writes through QSaveFile so that a failed write leaves no partial file, and only then
 * signals the path.
 */
#include "Downloads.h"

#include "client/media/MediaCache.h"
#include "core/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillo::views {

namespace {
QString &chosenFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString Downloads::folder()
{
    if (!chosenFolder().isEmpty())
        return chosenFolder();
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return standard.isEmpty() ? QDir::homePath() : standard;
}

void Downloads::setFolder(const QString &folder)
{
    chosenFolder() = folder;
}

QString Downloads::safeName(const QString &name)
{
    // Both kinds of separator count, whatever the platform: "docs/..\.env" becomes "..\.env", then
    // ".env", and the loop below leaves "env".
    QString out = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    for (QChar &c : out) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || QStringLiteral(":*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    while (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char(' ')))
        out.remove(0, 1);
    out = out.trimmed().left(200);
    return out.isEmpty() ? QStringLiteral("file") : out;
}

QString Downloads::save(const QString &localAddress, const QString &name)
{
    const auto item = client::MediaCache::instance().item(localAddress);
    if (!item)
        return {};
    const QDir dir(folder());
    if (!dir.mkpath(QStringLiteral(".")))
        return {};
    // Only the last suffix is split off, so a second "a.tar.gz" becomes "a.tar (1).gz".
    const QFileInfo wanted(safeName(name));
    const QString base = wanted.completeBaseName().isEmpty() ? wanted.fileName() : wanted.completeBaseName();
    const QString suffix = wanted.completeBaseName().isEmpty() || wanted.suffix().isEmpty()
        ? QString()
        : QLatin1Char('.') + wanted.suffix();
    QString path = dir.filePath(wanted.fileName());
    for (int n = 1; QFileInfo::exists(path) && n < 1000; ++n)
        path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
    QSaveFile file(path);
    // The search can end at number 999 with that path taken too. The path is tested again because
    // commit() would replace an existing file.
    if (QFileInfo::exists(path) || !file.open(QIODevice::WriteOnly) || file.write(item->bytes) != item->bytes.size()
        || !file.commit()) {
        qCWarning(lcApp) << "download not saved:" << path;
        return {};
    }
    emit saved(path);
    return path;
}

} // namespace quillo::views
