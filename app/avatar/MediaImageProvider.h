#pragma once

#include <QQuickImageProvider>

namespace quillo::app {

// Serves the loaded media of the chat client ("image://media/<n>") to the views from memory.
class MediaImageProvider : public QQuickImageProvider {
public:
    MediaImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace quillo::app
