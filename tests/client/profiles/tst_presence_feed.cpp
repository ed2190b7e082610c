// The window feed of the presence tracker: visibility, focus and input reach the tracker.
#include "app/presence/PresenceFeed.h"
#include "client/presence/PresenceTracker.h"
#include "matrix/Client.h"

#include <QKeyEvent>
#include <QTest>
#include <QWindow>

using namespace quillo::client;

class TestPresenceFeed : public QObject {
    Q_OBJECT
private slots:
    void windowAndInputDriveTheTracker()
    {
        quillo::matrix::ClientConfig cfg;
        cfg.homeserver = QUrl("http://127.0.0.1:9");
        cfg.userId = "@me:example.org";
        quillo::matrix::Client client(cfg, quillo::matrix::SyncStore::openInMemory());
        PresenceTracker tracker;
        qint64 clock = 1'000'000;
        QStringList sent;
        // The clock is captured by reference, so adding to the local variable moves the tracker's
        // time.
        tracker.setClock([&clock] { return clock; });
        tracker.setPublisher(
            [&sent](quillo::matrix::Client &, const QString &p, quillo::matrix::Callback<bool> done) {
                sent << p;
                done(true);
            });
        tracker.start(client);
        QCOMPARE(sent, QStringList { "online" });

        QWindow window;
        quillo::app::PresenceFeed feed(tracker);
        // Watching a hidden window takes effect at once, with no event needed.
        feed.watchWindow(&window); // not shown yet
        QCOMPARE(sent.last(), "unavailable");

        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Being exposed is not enough; the tracker also wants focus before it says online.
        QTRY_VERIFY(window.isActive());
        QTRY_COMPARE(sent.last(), "online");

        // Input aimed at the window counts as activity; input aimed elsewhere is not looked at twice.
        tracker.goIdle();
        // A key press sent to a plain QObject must not end the idle state.
        QObject notAWindow;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(&notAWindow, &key);
        QCOMPARE(sent.last(), "unavailable");
        // Steps well past the tracker's one-second input throttle, so the key press below cannot
        // be dropped for coming too early.
        clock += 5000;
        QCoreApplication::sendEvent(&window, &key);
        QCOMPARE(sent.last(), "online");

        window.hide();
        QTRY_COMPARE(sent.last(), "unavailable");
    }
};

QTEST_MAIN(TestPresenceFeed)
#include "tst_presence_feed.moc"
