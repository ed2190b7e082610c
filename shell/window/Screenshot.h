#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QImage;
class QQuickWindow;

namespace quillo::shell {

// Writes an image as PNG; answers an empty text on success, otherwise what went wrong.
QString writePng(const QImage &image, const QString &path);

// Grabs a window once it has drawn its first frame (plus an optional settle time for
// images and bindings that arrive later) and saves it as PNG. Used by --screenshot and tests.
class ScreenshotTaker : public QObject
{
    Q_OBJECT
public:
    ScreenshotTaker(QQuickWindow *window, QString path, int settleMs, QObject *parent = nullptr);

    // Starts waiting; `finished` follows exactly once.
    void start();

signals:
    void finished(bool ok, const QString &error);

private:
    void grab();

    QPointer<QQuickWindow> m_window;
    QString m_path;
    int m_settleMs;
    bool m_started = false;
    bool m_grabbed = false;
};

} // namespace quillo::shell
