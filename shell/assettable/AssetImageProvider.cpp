/*
 * Looks up an image by its id in the asset table, decodes it and scales it to the size the view
 * asks for. Each request decompresses and decodes afresh, as nothing is kept between calls.
 */
#include "shell/assettable/AssetImageProvider.h"

#include "core/Logging.h"

#include <QImage>

namespace quillo::shell {

AssetImageProvider::AssetImageProvider(AssetTable table)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_table(table)
{
}

QImage AssetImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage image;
    if (const auto bytes = m_table.read(u'/' + id))
        image = QImage::fromData(*bytes);
    // A missing key and bytes that do not decode both end here with a null image.
    if (image.isNull()) {
        qCWarning(lcShell) << "no image asset" << id;
        if (size)
            *size = QSize();
        return image;
    }
    // Reports the size before scaling, as Qt expects the original size here.
    if (size)
        *size = image.size();
    // Either side may be 0 ("keep the aspect ratio"); a fully given size is honoured as asked.
    if (requestedSize.width() > 0 || requestedSize.height() > 0) {
        // INT_MAX leaves the open side unbounded: a 400x200 image requested as 100x0 becomes
        // 100x50.
        const QSize target = requestedSize.width() > 0 && requestedSize.height() > 0
                                 ? requestedSize
                                 : image.size().scaled(requestedSize.width() > 0 ? requestedSize.width() : INT_MAX,
                                                       requestedSize.height() > 0 ? requestedSize.height() : INT_MAX,
                                                       Qt::KeepAspectRatio);
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace quillo::shell
