#include "app/avatar/MediaImageProvider.h"

#include "client/media/MediaCache.h"

namespace quillo::app {

MediaImageProvider::MediaImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage MediaImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage image;
    if (const auto item = client::MediaCache::instance().item(id))
        image = QImage::fromData(item->bytes);
    if (size)
        *size = image.size();
    if (!image.isNull() && requestedSize.isValid() && requestedSize.width() > 0 && requestedSize.height() > 0)
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace quillo::app
