#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillo::app {

struct FileCategory {
    QString id;
    QString label;
    QStringList extensions;
};

// The fixed table of attachable file kinds; the user picks which ones may be sent.
const QList<FileCategory> &fileCategories();
QStringList allFileCategoryIds();

// The allowed set after an update: a category this build adds starts allowed, one the user
// turned off stays off. `storedAllowed`/`storedKnown` are null when absent or unreadable.
QStringList mergeAllowedCategories(
    const std::optional<QStringList> &storedAllowed, const std::optional<QStringList> &storedKnown);

// Reads a stored JSON array of texts; anything else counts as absent.
std::optional<QStringList> parseIdList(const QString &json);
QString writeIdList(const QStringList &ids);

// The extension is what follows the last "." (the whole name when there is none), lower-cased.
QString fileExtension(const QString &fileName);
bool isFileAllowed(const QStringList &allowedIds, const QString &fileName);

} // namespace quillo::app
