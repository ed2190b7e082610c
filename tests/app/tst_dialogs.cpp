/*
 * Checks the app's dialog, overlay and zoom state without drawing anything. Questions and crops
 * hand back futures that a later resolve call completes, so those tests ask, look at the record
 * meant for the views, resolve and read the future, all without running the event loop. Escape and
 * the zoom keys go through free functions that act on the store and a router. Tests that need a
 * store build their own, but storage, host and looks belong to the test object, so what one test
 * leaves there is still present in the next.
 */
#include "FakeColorScheme.h"
#include "FakeHost.h"
#include "app/frame/EscapeChain.h"
#include "app/looks/Looks.h"
#include "app/router/Router.h"
#include "app/router/SignInState.h"
#include "app/ui/UiStore.h"
#include "app/ui/Zoom.h"
#include "core/LocalStorage.h"

#include <QTest>

using namespace quillo;

namespace {
app::DialogOptions opts(const QVariantMap &options = {})
{
    return app::DialogOptions::fromMap(options);
}

// Lets the router enter routes that need an account, such as the settings in the Escape test,
// without any real session.
class SignedIn : public app::SignInState {
public:
    bool isSignedIn() const override { return true; }
};
} // namespace

// The question dialog, image crop, overlay stack, Escape chain and zoom keys of the store "ui".
class TestDialogs : public QObject {
    Q_OBJECT

    core::LocalStorage m_storage { QString() };
    test::FakeHost m_host;
    test::FakeColorScheme m_scheme;
    // Takes the address of m_scheme, which therefore has to be declared first and outlive it.
    app::Looks m_looks { &m_scheme };

private slots:
    // The answer arrives as a QVariant, and only a real bool true counts as yes. The text "true"
    // and the number 1 would both turn into true through toBool(), so these rows fail if the store
    // converts the answer instead of checking its type.
    void confirmAnswersOnlyExactTrue_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("text true") << QVariant("true") << false;
        QTest::newRow("one") << QVariant(1) << false;
        QTest::newRow("nothing") << QVariant() << false;
    }
    void confirmAnswersOnlyExactTrue()
    {
        QFETCH(QVariant, answer);
        app::UiStore ui(m_storage, m_host, m_looks);
        QFuture<bool> result
            = ui.showConfirm("Leave?", opts({ { "title", "Leave room" }, { "danger", true } }));
        const QVariantMap record = ui.dialog().toMap();
        QCOMPARE(record.value("kind"), QVariant("confirm"));
        QCOMPARE(record.value("message"), QVariant("Leave?"));
        QCOMPARE(record.value("title"), QVariant("Leave room"));
        QCOMPARE(record.value("danger"), QVariant(true));
        QVERIFY(!result.isFinished());
        ui.resolveDialog(answer);
        // Checked before the result is read: result() on an unfinished future would block this
        // thread, the only one that could finish it.
        QVERIFY(result.isFinished());
        QTEST(result.result(), "result");
        QVERIFY(!ui.dialog().isValid());
    }

    void promptAnswersTextOrNothing()
    {
        app::UiStore ui(m_storage, m_host, m_looks);
        QFuture<std::optional<QString>> typed
            = ui.showPrompt("Name?", opts({ { "placeholder", "name" }, { "password", true } }));
        QCOMPARE(ui.dialog().toMap().value("password"), QVariant(true));
        ui.resolveDialog(QString("general"));
        QCOMPARE(typed.result(), std::optional<QString>("general"));

        QFuture<std::optional<QString>> cancelled = ui.showPrompt("Name?", opts());
        // Only text counts as an answer to a prompt. False is what a cancelled dialog gives, and
        // it has to become no value, not an empty or converted string.
        ui.resolveDialog(false);
        QCOMPARE(cancelled.result(), std::nullopt);

        // Password and placeholder belong to prompts only.
        QFuture<void> alert = ui.showAlert("Done", opts({ { "placeholder", "x" }, { "password", true } }));
        QCOMPARE(ui.dialog().toMap().value("password"), QVariant(false));
        QCOMPARE(ui.dialog().toMap().value("kind"), QVariant("alert"));
        ui.resolveDialog(true);
        QVERIFY(alert.isFinished());
    }

    void aNewQuestionCancelsTheOpenOne()
    {
        app::UiStore ui(m_storage, m_host, m_looks);
        QFuture<bool> first = ui.showConfirm("First?", opts());
        // Only one question can be open. The older one is answered as if cancelled, in the form
        // its own kind uses: false for a confirm, no value for a prompt, as the third question
        // shows.
        QFuture<std::optional<QString>> second = ui.showPrompt("Second?", opts());
        QVERIFY(first.isFinished());
        QCOMPARE(first.result(), false);
        QCOMPARE(ui.dialog().toMap().value("message"), QVariant("Second?"));
        QFuture<bool> third = ui.showConfirm("Third?", opts());
        QCOMPARE(second.result(), std::nullopt);
        ui.resolveDialog(true);
        QCOMPARE(third.result(), true);
        // Nothing open: answering again is harmless.
        ui.resolveDialog(true);
    }

    void everyCallerIsAnsweredWhenTheStoreGoes()
    {
        // Declared outside the block so they outlive the store. Its destructor has to finish both,
        // or whoever waits on them would wait forever.
        QFuture<bool> pending;
        QFuture<QVariant> crop;
        {
            app::UiStore ui(m_storage, m_host, m_looks);
            pending = ui.showConfirm("Still there?", opts());
            crop = ui.cropImage(QVariant("a.png"));
        }
        QVERIFY(pending.isFinished());
        QCOMPARE(pending.result(), false);
        QVERIFY(crop.isFinished());
        QVERIFY(!crop.result().isValid());
    }

    void cropAnswersWhatResolveGets()
    {
        app::UiStore ui(m_storage, m_host, m_looks);
        QFuture<QVariant> first = ui.cropImage(QVariant("a.png"));
        QCOMPARE(ui.cropState().toMap().value("file"), QVariant("a.png"));
        // A crop behaves like a question: starting another one answers the first with an invalid
        // QVariant, and resolveCrop then passes its value on unchanged.
        QFuture<QVariant> second = ui.cropImage(QVariant("b.png"));
        QVERIFY(first.isFinished());
        QVERIFY(!first.result().isValid());
        ui.resolveCrop(QVariant("cropped-b"));
        QCOMPARE(second.result(), QVariant("cropped-b"));
        QVERIFY(!ui.cropState().isValid());
    }

    void overlayStackClosesNewestFirst()
    {
        app::UiStore ui(m_storage, m_host, m_looks);
        QStringList closed;
        auto removeMenu = ui.registerOverlay([&] { closed << "menu"; });
        std::function<void()> removePopover;
        // The callback captures removePopover by reference, so the variable has to exist before
        // registering and gets its value only afterwards. When the overlay is closed, the callback
        // removes its own entry while the store is still calling it, which the store has to
        // withstand.
        removePopover = ui.registerOverlay([&] {
            closed << "popover";
            removePopover(); // closing removes its own entry, as views do
        });
        QVERIFY(ui.closeTopOverlay());
        QVERIFY(ui.closeTopOverlay());
        // The menu's owner did not remove it, so it is still the top one.
        QVERIFY(ui.closeTopOverlay());
        QCOMPARE(closed, (QStringList { "popover", "menu", "menu" }));
        removeMenu();
        removeMenu(); // twice is harmless
        QVERIFY(!ui.closeTopOverlay());
        QCOMPARE(ui.overlayCount(), 0);
    }

    void escapeChainOrder()
    {
        app::UiStore ui(m_storage, m_host, m_looks);
        // Declared before the router, which keeps a pointer to it, so it is destroyed later.
        SignedIn signedIn;
        app::Router router(&signedIn);
        router.navigate("/settings");
        int hookCalls = 0;
        bool hookCloses = true;
        // Returning true means the hook closed something and the key is used up; false hands the
        // key on to the route.
        ui.setEscapeHook([&] {
            ++hookCalls;
            return hookCloses;
        });

        bool overlayOpen = true;
        std::function<void()> removeOverlay = ui.registerOverlay([&] {
            overlayOpen = false;
            removeOverlay();
        });
        // All four are opened up front, and each Escape has to close exactly one. The order is
        // fixed and not newest first: the command view was opened first and is also closed first,
        // then new message, browse and security.
        ui.openCommand();
        ui.openNewMessage();
        ui.openBrowse();
        ui.openSecurity();

        // The overlay goes first, and only the overlay.
        QVERIFY(app::handleEscape(ui, router));
        QVERIFY(!overlayOpen);
        QVERIFY(ui.commandOpen() && ui.newMessageOpen());

        QVERIFY(app::handleEscape(ui, router));
        QVERIFY(!ui.commandOpen() && ui.newMessageOpen());
        QVERIFY(app::handleEscape(ui, router));
        QVERIFY(!ui.newMessageOpen() && ui.browseOpen());
        QVERIFY(app::handleEscape(ui, router));
        QVERIFY(!ui.browseOpen() && ui.securityOpen());
        QVERIFY(app::handleEscape(ui, router));
        QVERIFY(!ui.securityOpen());
        // The hook may not be asked while an overlay or one of the four views is still open.
        QCOMPARE(hookCalls, 0);

        QVERIFY(app::handleEscape(ui, router));
        QCOMPARE(hookCalls, 1);
        QCOMPARE(router.name(), QStringLiteral("settings"));

        // A hook with nothing to close lets the settings route return home.
        hookCloses = false;
        QVERIFY(app::handleEscape(ui, router));
        QCOMPARE(router.name(), QStringLiteral("home"));
        // Nothing left: the key passes on.
        ui.clearEscapeHook();
        QVERIFY(!app::handleEscape(ui, router));
    }

    // The rows fit the steps 0.9, 1.0, 1.15 and 1.3. The current value first counts as its nearest
    // step, then moves one step and stops at the ends: 1.07 is nearest to 1.0, so up gives 1.15
    // and down gives 0.9.
    void zoomSteps_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<bool>("up");
        QTest::addColumn<double>("next");
        QTest::newRow("1.07 up") << 1.07 << true << 1.15;
        QTest::newRow("1.07 down") << 1.07 << false << 0.9;
        QTest::newRow("bottom stays") << 0.9 << false << 0.9;
        QTest::newRow("below the steps") << 0.8 << false << 0.9;
        QTest::newRow("top stays") << 1.3 << true << 1.3;
        QTest::newRow("above the steps up") << 1.4 << true << 1.3;
        QTest::newRow("above the steps down") << 1.4 << false << 1.15;
        // 1.225 is as near 1.15 as 1.3: it counts as 1.15.
        QTest::newRow("tie up") << 1.225 << true << 1.3;
        QTest::newRow("tie down") << 1.225 << false << 1.0;
        QTest::newRow("just above the tie") << 1.226 << false << 1.15;
    }
    void zoomSteps()
    {
        QFETCH(double, current);
        QFETCH(bool, up);
        QTEST(app::zoomStep(current, up), "next");
    }

    void zoomKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("after"); // 0: not consumed
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("ctrl =") << int(Qt::Key_Equal) << ctrl << 1.07 << 1.15;
        QTest::newRow("ctrl shift +") << int(Qt::Key_Plus) << int(ctrl | Qt::ShiftModifier) << 1.0 << 1.15;
        QTest::newRow("ctrl -") << int(Qt::Key_Minus) << ctrl << 1.07 << 0.9;
        // Already at the lowest step, so the scale stays as it is, yet the key still counts as
        // consumed.
        QTest::newRow("ctrl _") << int(Qt::Key_Underscore) << int(ctrl | Qt::ShiftModifier) << 0.9 << 0.9;
        QTest::newRow("ctrl 0") << int(Qt::Key_0) << ctrl << 1.3 << 1.0;
        QTest::newRow("command on macOS") << int(Qt::Key_Equal) << int(Qt::MetaModifier) << 1.0 << 1.15;
        QTest::newRow("with alt") << int(Qt::Key_Equal) << int(ctrl | Qt::AltModifier) << 1.0 << 0.0;
        QTest::newRow("no modifier") << int(Qt::Key_Equal) << 0 << 1.0 << 0.0;
        QTest::newRow("other key") << int(Qt::Key_A) << ctrl << 1.0 << 0.0;
    }
    void zoomKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(double, before);
        QFETCH(double, after);
        app::UiStore ui(m_storage, m_host, m_looks);
        app::Router router;
        ui.setScale(before);
        QCOMPARE(app::handleAppKey(ui, router, key, Qt::KeyboardModifiers(modifiers)), after != 0);
        // A key that is not consumed must leave the scale untouched; one that is consumed must
        // also save the new value, which the next check reads from storage.
        QCOMPARE(ui.scale(), after != 0 ? after : before);
        if (after != 0)
            QCOMPARE(m_storage.getItem("quillo.scale").toDouble(), after);
    }

    void externalAddressesAreFiltered()
    {
        app::UiStore ui(m_storage, m_host, m_looks);
        // The host is shared by all tests of this object, so addresses opened earlier are dropped
        // first.
        m_host.opened.clear();
        for (const char *address : { "https://quillo.chat", "HTTP://example.org", "MailTo:a@b.c",
                 "javascript:alert(1)", "file:///etc/passwd", " https://x.y", "tel:123", "" })
            ui.openExternal(QString::fromLatin1(address));
        // The scheme is matched without regard to case, and the address is passed on exactly as
        // written. Schemes other than http, https and mailto, a leading space and an empty address
        // open nothing.
        QCOMPARE(
            m_host.opened, (QStringList { "https://quillo.chat", "HTTP://example.org", "MailTo:a@b.c" }));
    }
};

// No test here needs a window, so the run gets by with a core application and no display.
QTEST_GUILESS_MAIN(TestDialogs)
#include "tst_dialogs.moc"
