/*
 * Drives the real MainWindow.qml, loaded from the application's resources, and checks its size
 * limits, its title and the pictures taken of it. Each test gets a fresh host and QML engine from
 * init(), then calls open(), which passes the host and an optional looks object to the window as
 * initial properties. Changes made to those objects in C++ have to reach the window through its
 * bindings. cleanup() takes the engine down before the host, because the loaded window holds a
 * plain pointer to the host.
 */
#include "shell/assettable/AssetImageProvider.h"
#include "shell/assettable/AssetTable.h"
#include "shell/host/HostServices.h"
#include "shell/window/Screenshot.h"

#include <QColor>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Pulls in the statically linked QML module; without a reference to the plugin the linker may drop
// it and the load in open() would fail.
Q_IMPORT_QML_PLUGIN(Quillo_ShellPlugin)

using namespace quillo::shell;

namespace {

// A looks object with a single colour. Assigning the member from C++ emits nothing, so a test that
// changes it has to emit colorsChanged() itself before bindings re-read it.
class FakeLooks : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor app MEMBER app NOTIFY colorsChanged)
public:
    QColor app{QStringLiteral("#1d2330")};
signals:
    void colorsChanged();
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensWithItsSettings();
    void neverSmallerThanTheMinimum_data();
    void neverSmallerThanTheMinimum();
    void titleFollowsUnreadCount();
    void screenshotShowsWhatThePersonSees();
    void screenshotErrors();

private:
    QQuickWindow *open(QObject *looks = nullptr);

    std::unique_ptr<HostServices> m_host;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

void TestMainWindow::init()
{
    m_host = std::make_unique<HostServices>(HostBackends{});
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // The engine takes ownership of the provider and deletes it, so there is no matching delete
    // here. It is registered before open() loads anything that might ask for an image.
    m_engine->addImageProvider(QStringLiteral("assets"), new AssetImageProvider(AssetTable::builtIn()));
}

void TestMainWindow::cleanup()
{
    for (QObject *root : m_engine->rootObjects()) {
        if (auto *window = qobject_cast<QQuickWindow *>(root))
            window->hide();
    }
    m_engine.reset();
    // The scene graph hands its textures to deleteLater(); let that happen before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_host.reset();
}

QQuickWindow *TestMainWindow::open(QObject *looks)
{
    // Initial properties only affect objects created by a later load, so this has to come first.
    // The pointers are wrapped as plain QObject pointers, and a missing looks object arrives in
    // QML as null.
    m_engine->setInitialProperties({
        {QStringLiteral("host"), QVariant::fromValue<QObject *>(m_host.get())},
        {QStringLiteral("looks"), QVariant::fromValue<QObject *>(looks)},
    });
    m_engine->load(QUrl(QStringLiteral("qrc:/Quillo/Shell/MainWindow.qml")));
    // A failed load leaves no root object, hence the null result that callers check. The first
    // root is returned, so a second open() in one test would hand back the first window again.
    if (m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
}

void TestMainWindow::opensWithItsSettings()
{
    QQuickWindow *window = open();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->objectName(), QStringLiteral("main"));
    QCOMPARE(window->title(), QStringLiteral("Quillo Chat"));
    QCOMPARE(window->size(), QSize(1200, 800));
    QCOMPARE(window->minimumSize(), QSize(760, 560));
    QCOMPARE(window->visibility(), QWindow::Windowed);
}

void TestMainWindow::neverSmallerThanTheMinimum_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("both too small") << QSize(300, 200) << QSize(760, 560);
    // Each side is limited on its own: 500x700 gets its width raised to 760 and keeps its height
    // of 700.
    QTest::newRow("too narrow") << QSize(500, 700) << QSize(760, 700);
    QTest::newRow("too low") << QSize(900, 100) << QSize(900, 560);
    QTest::newRow("exactly the minimum") << QSize(760, 560) << QSize(760, 560);
    QTest::newRow("larger is fine") << QSize(1400, 900) << QSize(1400, 900);
}

void TestMainWindow::neverSmallerThanTheMinimum()
{
    QFETCH(QSize, asked);
    QFETCH(QSize, expected);
    QQuickWindow *window = open();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->resize(asked);
    QTRY_COMPARE(window->size(), expected);
    // The content follows the window, never the size that was asked for.
    QTRY_COMPARE(window->contentItem()->size().toSize(), expected);
}

void TestMainWindow::titleFollowsUnreadCount()
{
    QQuickWindow *window = open();
    QVERIFY(window);
    m_host->setBadge(12);
    // No event loop runs between setBadge() and this comparison, so the title has to change before
    // the call returns.
    QCOMPARE(window->title(), QStringLiteral("(12) Quillo Chat"));
    m_host->setBadge(0);
    QCOMPARE(window->title(), QStringLiteral("Quillo Chat"));
}

void TestMainWindow::screenshotShowsWhatThePersonSees()
{
    FakeLooks looks;
    QQuickWindow *window = open(&looks);
    QVERIFY(window);
    QTemporaryDir dir;
    // The temporary folder has no "shots" folder yet; the taker has to create it for the picture
    // to be written.
    const QString path = dir.filePath(QStringLiteral("shots/main.png"));

    ScreenshotTaker taker(window, path, 50);
    QSignalSpy finished(&taker, &ScreenshotTaker::finished);
    taker.start();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY2(finished.constFirst().at(0).toBool(), qPrintable(finished.constFirst().at(1).toString()));

    QImage shot(path);
    QVERIFY(!shot.isNull());
    // The picture is in device pixels: at a ratio of 2, a 1200x800 window gives 2400x1600.
    QCOMPARE(shot.size(), (QSizeF(1200, 800) * window->devicePixelRatio()).toSize());
    // The looks' colour fills the window; the logo (served from the asset table) sits in its middle.
    QCOMPARE(shot.pixelColor(5, 5), looks.app);
    const QPoint middle(shot.width() / 2, shot.height() / 2);
    QVERIFY(shot.pixelColor(middle) != looks.app);

    looks.app = QColor(QStringLiteral("#fafafa"));
    emit looks.colorsChanged();
    QTRY_COMPARE(window->color(), looks.app);
}

void TestMainWindow::screenshotErrors()
{
    // writePng() returns an error text, and an empty one means success. The first call fails on
    // the null image, the second on a folder that cannot be created under /proc.
    QVERIFY(!writePng(QImage(), QStringLiteral("/tmp/never.png")).isEmpty());
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(!writePng(image, QStringLiteral("/proc/no-such-place/x.png")).isEmpty());

    // Without a window the taker still has to report, with false as the first argument, or whoever
    // waits for finished() would wait forever.
    ScreenshotTaker orphan(nullptr, QStringLiteral("/tmp/never.png"), 0);
    QSignalSpy finished(&orphan, &ScreenshotTaker::finished);
    orphan.start();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.constFirst().at(0).toBool(), false);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
