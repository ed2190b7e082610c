/*
 * Saves a picture of a window: start() asks for a frame, the first frame swapped starts the settle
 * timer, and grab() then reads the window back, writes the PNG and reports through finished.
 */
#include "shell/window/Screenshot.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QQuickWindow>
#include <QTimer>

namespace quillo::shell {

QString writePng(const QImage &image, const QString &path)
{
    if (image.isNull())
        return QStringLiteral("the window gave no image");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImageWriter writer(path, "png");
    if (!writer.write(image))
        return writer.errorString();
    return {};
}

ScreenshotTaker::ScreenshotTaker(QQuickWindow *window, QString path, int settleMs, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_path(std::move(path))
    , m_settleMs(std::max(0, settleMs))
{
}

void ScreenshotTaker::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_window) {
        // Sent through the event loop rather than from start() itself, since main calls start()
        // before exec() and an exit asked for that early would be lost.
        QTimer::singleShot(0, this, [this] { emit finished(false, QStringLiteral("there is no window")); });
        return;
    }
    connect(m_window, &QQuickWindow::frameSwapped, this, [this] {
        // The signal comes with every frame; the flag lets only the first one start the timer.
        if (m_grabbed)
            return;
        m_grabbed = true;
        QTimer::singleShot(m_settleMs, this, &ScreenshotTaker::grab);
    });
    // An idle window may draw nothing by itself, so a frame is asked for.
    m_window->update();
}

void ScreenshotTaker::grab()
{
    if (!m_window) {
        emit finished(false, QStringLiteral("the window closed before the picture"));
        return;
    }
    const QString error = writePng(m_window->grabWindow(), m_path);
    emit finished(error.isEmpty(), error);
}

} // namespace quillo::shell
