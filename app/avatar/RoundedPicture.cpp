#include "app/avatar/RoundedPicture.h"

#include "client/media/MediaCache.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>

namespace quillo::app {

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype kDecodedCacheBytes = 32 * 1024 * 1024;
} // namespace

RoundedPicture::RoundedPicture(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QImage RoundedPicture::decode(const QString &source)
{
    if (source.startsWith("image://"_L1)) {
        // An address always names the same bytes, and one picture (a sender's avatar) is on many
        // rows at once and on every row made while scrolling: it is decoded once. Pictures are
        // made on the window's thread only.
        static QCache<QString, QImage> decoded(kDecodedCacheBytes);
        if (const QImage *hit = decoded.object(source))
            return *hit;
        const auto item = client::MediaCache::instance().item(source);
        QImage image = item ? QImage::fromData(item->bytes) : QImage();
        if (!image.isNull())
            decoded.insert(source, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
        return image;
    }
    if (source.startsWith("data:"_L1)) {
        const qsizetype comma = source.indexOf(u',');
        if (comma < 0 || !source.left(comma).endsWith(";base64"_L1))
            return {};
        return QImage::fromData(QByteArray::fromBase64(source.mid(comma + 1).toLatin1()));
    }
    if (source.startsWith("qrc:"_L1))
        return QImage(source.mid(3));
    return {};
}

void RoundedPicture::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_image = source.isEmpty() ? QImage() : decode(source);
    const Status status = source.isEmpty() ? Null : m_image.isNull() ? Error : Ready;
    emit sourceChanged();
    if (status != m_status) {
        m_status = status;
        emit statusChanged();
    }
    update();
}

void RoundedPicture::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void RoundedPicture::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF frame(0, 0, width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(frame, m_radius, m_radius);
    painter->setClipPath(path);
    // Cover the frame, cropping what sticks out on the longer side.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((frame.width() - scaled.width()) / 2, (frame.height() - scaled.height()) / 2,
        scaled.width(), scaled.height());
    painter->drawImage(target, m_image);
}

} // namespace quillo::app
