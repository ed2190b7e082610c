#include "app/avatar/MediaImageProvider.h"

#include "client/media/MediaCache.h"
#include "core/Logging.h"

#include <QBuffer>
#include <QImageReader>

namespace quillo::app {

namespace {
// A picture that would take more memory than this once decoded is not drawn (an image bomb
// only a few kilobytes long can claim any size).
constexpr qint64 kMaxPixels = 40LL * 1000 * 1000;
} // namespace

MediaImageProvider::MediaImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage MediaImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage image;
    if (const auto item = client::MediaCache::instance().item(id)) {
        QBuffer buffer;
        buffer.setData(item->bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize declared = reader.size();
        if (declared.isValid() && qint64(declared.width()) * declared.height() > kMaxPixels) {
            qCWarning(lcApp) << "picture too large to draw:" << declared;
        } else {
            // Decoded at the asked size where the format allows it (JPEG), else scaled after.
            if (declared.isValid() && requestedSize.width() > 0 && requestedSize.height() > 0)
                reader.setScaledSize(declared.scaled(requestedSize, Qt::KeepAspectRatio).boundedTo(declared));
            image = reader.read();
        }
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace quillo::app
