/*
 * Reads files and text from the system clipboard and writes text to it; a picture without a file
 * behind it is first saved as a temporary PNG.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryFile>

namespace quillo::views {

QList<QUrl> Clipboard::files() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    QList<QUrl> out;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            out.append(url);
    // Local files win over a picture, so a copied image file is taken as itself and not encoded
    // again. Links to the web are no local files and do not count.
    if (!out.isEmpty() || !data->hasImage())
        return out;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return out;
    // Kept until the program ends: the upload reads it later.
    auto *file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/pasted-XXXXXX.png"), QGuiApplication::instance());
    if (file->open() && image.save(file, "PNG")) {
        // Pushes buffered data to disk, since the file is later read through its path and not
        // through this object.
        file->flush();
        out.append(QUrl::fromLocalFile(file->fileName()));
    } else {
        delete file;
    }
    return out;
}

QString Clipboard::text() const
{
    return QGuiApplication::clipboard()->text();
}

void Clipboard::copyText(const QString &text) const
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace quillo::views
