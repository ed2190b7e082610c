#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace quillo::app {

// A picture drawn inside a rounded frame (a circle when the radius is half the edge), filling
// the frame and cropping the rest. Reads local addresses only: loaded media
// ("image://media/<n>"), data URLs and the program's resources.
class RoundedPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
public:
    enum Status { Null, Ready, Error };
    Q_ENUM(Status)

    explicit RoundedPicture(QQuickItem *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    Status status() const { return m_status; }

    void paint(QPainter *painter) override;

    // The picture behind a local address; a null image when it cannot be read.
    static QImage decode(const QString &source);

signals:
    void sourceChanged();
    void radiusChanged();
    void statusChanged();

private:
    QString m_source;
    qreal m_radius = 0;
    QImage m_image;
    Status m_status = Null;
};

} // namespace quillo::app
