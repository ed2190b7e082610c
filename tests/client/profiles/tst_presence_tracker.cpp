// The presence tracker's transitions, with a scripted clock and publisher (no network).
#include "client/FirstSyncWork.h"
#include "client/presence/PresenceTracker.h"
#include "matrix/Client.h"

#include <QTest>

using namespace quillo::client;
using quillo::matrix::Client;

namespace {

// A tracker wired to a settable clock and a recording publisher. Both lambdas capture `this`, so a
// Rig must stay where it was built. The tracker is declared after the client and is therefore
// destroyed before it.
struct Rig {
    qint64 clock = 1'000'000;
    QStringList sent;
    // Refuses a single publish: the publisher clears it again when it uses it.
    bool failNext = false;
    std::unique_ptr<Client> client;
    PresenceTracker tracker;

    Rig()
    {
        quillo::matrix::ClientConfig cfg;
        cfg.homeserver = QUrl("http://127.0.0.1:9");
        cfg.userId = "@me:example.org";
        client = std::make_unique<Client>(cfg, quillo::matrix::SyncStore::openInMemory());
        tracker.setClock([this] { return clock; });
        tracker.setPublisher([this](Client &, const QString &p, quillo::matrix::Callback<bool> done) {
            sent << p;
            const bool ok = !failNext;
            failNext = false;
            // Answers inside the publish call, so tests can check the outcome right after the
            // tracker call returns.
            done(ok);
        });
    }
};

} // namespace

class TestPresenceTracker : public QObject {
    Q_OBJECT
private slots:
    void startsFromTheWindowState()
    {
        Rig visible;
        // With no window state set, the tracker counts as visible and focused.
        visible.tracker.start(*visible.client);
        QCOMPARE(visible.sent, QStringList { "online" });
        // The sync loop has to carry the same value as the publisher.
        QCOMPARE(visible.client->syncLoop().presence(), "online");
        QVERIFY(visible.tracker.idleTimerRunning());
        QCOMPARE(visible.tracker.idleTimerInterval(), 300000);

        Rig hidden;
        // State given before the start is kept and decides the first value published.
        hidden.tracker.setVisible(false); // before start: nothing to publish to
        QVERIFY(hidden.sent.isEmpty());
        hidden.tracker.start(*hidden.client);
        QCOMPARE(hidden.sent, QStringList { "unavailable" });
        QCOMPARE(hidden.client->syncLoop().presence(), "unavailable");
    }

    void windowChangesAndRepeatsAreSentOnce()
    {
        Rig r;
        r.tracker.start(*r.client);
        // Losing focus alone is enough for unavailable; the repeat and the hiding below change
        // nothing, so three calls make one send.
        r.tracker.setFocused(false);
        r.tracker.setFocused(false);
        r.tracker.setVisible(false);
        QCOMPARE(r.sent, (QStringList { "online", "unavailable" }));
        // Visible again but unfocused: active needs both.
        r.tracker.setVisible(true);
        // Input does not bring an unfocused window back to online.
        r.tracker.activity();
        QCOMPARE(r.sent.size(), 2);
        r.tracker.setFocused(true);
        QCOMPARE(r.sent, (QStringList { "online", "unavailable", "online" }));
        r.tracker.setWindowState(false, false);
        QCOMPARE(r.sent.last(), "unavailable");
        QCOMPARE(r.client->syncLoop().presence(), "unavailable");
    }

    void idleTimerAndActivityThrottle()
    {
        Rig r;
        r.tracker.start(*r.client);
        r.tracker.goIdle(); // what the 300000 ms timer does when it fires
        QCOMPARE(r.sent.last(), "unavailable");

        // Starting does not begin the throttle: input only 10 ms later is accepted.
        r.clock += 10;
        r.tracker.activity();
        QCOMPARE(r.sent.last(), "online");
        QVERIFY(r.tracker.idleTimerRunning());

        // Within a second of that activity further input does nothing, even after going idle.
        r.tracker.goIdle();
        // The last accepted input was at 1,000,010. At 1,001,009 only 999 ms have passed and input
        // is dropped; one more millisecond makes 1000, which is enough.
        r.clock += 999;
        r.tracker.activity();
        QCOMPARE(r.sent.last(), "unavailable");
        r.clock += 1;
        r.tracker.activity();
        QCOMPARE(r.sent.last(), "online");
        // Online, unavailable, online, unavailable, online: the dropped input added nothing.
        QCOMPARE(r.sent.size(), 5);
    }

    void failedSendIsForgottenSoTheNextTrySends()
    {
        Rig r;
        r.failNext = true;
        r.tracker.start(*r.client);
        // A refused send clears the remembered value; otherwise the next goActive would be skipped
        // as a repeat.
        QCOMPARE(r.tracker.lastPublished(), QString());
        r.tracker.goActive(); // same value again, but the first never reached the server
        QCOMPARE(r.sent, (QStringList { "online", "online" }));
        QCOMPARE(r.tracker.lastPublished(), "online");
        // The second send succeeded, so the value is remembered and a third one is a repeat.
        r.tracker.goActive();
        QCOMPARE(r.sent.size(), 2);
    }

    void stopsAndMovesThroughTheChatClientSlots()
    {
        Rig r;
        EventChecks checks;
        // From here the tracker is started and stopped through the hooks of `checks`, not called
        // directly.
        r.tracker.attachTo(checks);
        checks.startPresenceTracker(*r.client);
        QVERIFY(r.tracker.isRunning());
        checks.stopPresenceTracker();
        QVERIFY(!r.tracker.isRunning());
        QVERIFY(!r.tracker.idleTimerRunning());
        // Neither a focus change nor input may publish anything while the tracker is stopped.
        r.tracker.setFocused(false);
        r.tracker.activity();
        QCOMPARE(r.sent, QStringList { "online" });
        // A new start publishes afresh even if the value is the same as before the stop.
        r.tracker.setFocused(true);
        checks.startPresenceTracker(*r.client);
        QCOMPARE(r.sent, (QStringList { "online", "online" }));
    }
};

QTEST_MAIN(TestPresenceTracker)
#include "tst_presence_tracker.moc"
