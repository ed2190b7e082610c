/*
 * Runs the application's root QML view in a real window and drives it with key presses, mouse
 * clicks and direct store calls. Each test builds its own Harness, which fills the storage,
 * creates the Bootstrap and then loads App.qml, so no settings or open dialogs carry over between
 * tests. Checks look both at the stores and at items found by object name. Those that depend on
 * later event processing use the QTRY macros, which keep the event loop running while they wait.
 */
#include "FakeColorScheme.h"
#include "FakeHost.h"
#include "app/Bootstrap.h"
#include "app/frame/EscapeChain.h"
#include "app/guard/InstanceGuard.h"
#include "app/looks/Looks.h"
#include "app/router/Router.h"
#include "app/ui/UiStore.h"
#include "app/update/UpdateCheck.h"
#include "core/LocalStorage.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

using namespace quillo;

namespace {
app::DialogOptions opts(const QVariantMap &options = {})
{
    return app::DialogOptions::fromMap(options);
}

// Sends one key click per character to whatever has focus in the window. Characters outside
// Latin-1 become 0 in toLatin1(), so the text has to stay within that set.
void typeText(QWindow &window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(&window, c.toLatin1());
}

// The root view in a window, over in-memory storage and a fake desktop.
struct Harness {
    explicit Harness(app::BootstrapOptions options = {}, const QVariantMap &stored = {})
    {
        // Stored values go in before the Bootstrap is built, because the looks do not follow a
        // later write by themselves; reloadTakesTheNewSkin() relies on that.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            storage.setItem(it.key(), it.value().toString());
        // A private directory keeps this instance from meeting another guard. A test that wants a
        // duplicate passes a shared directory instead.
        if (options.instanceGuardDir.isEmpty())
            options.instanceGuardDir = guardDir.path();
        // Without a release address there is nothing to look up, so the update check is turned
        // off.
        if (options.releaseInfoUrl.isEmpty())
            options.checkForUpdates = false;
        options.colorScheme = std::make_shared<test::FakeColorScheme>();
        bootstrap = std::make_unique<app::Bootstrap>(engine, storage, host, options);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quillo/App/App.qml")));
        // The result is null when the component fails to load or its root is not an Item. The
        // constructor then stops early, which is why the tests begin by verifying h.root.
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root) {
            qWarning() << component.errors();
            return;
        }
        window.resize(1000, 700);
        // This sets the visual parent only; the unique_ptr still owns the root item.
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(1000, 700));
        window.show();
    }
    // The view goes first, then the Bootstrap behind it. The engine, host and storage it was given
    // are members declared earlier, so they are destroyed after it.
    ~Harness()
    {
        root.reset();
        bootstrap.reset();
    }

    // Needs a loaded root, and answers null when no object below it has the name.
    QQuickItem *find(const char *name) const { return root->findChild<QQuickItem *>(QLatin1String(name)); }
    bool shown(const char *name) const
    {
        const QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    // Clicks the centre of the item, mapped to scene coordinates so that position and scaling of
    // its parents count. A failed QVERIFY2 returns from this helper only: the test is marked as
    // failed, but its next lines still run.
    void click(const char *name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item, name);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }
    app::UiStore &ui() { return bootstrap->ui(); }

    QTemporaryDir guardDir;
    core::LocalStorage storage { QString() };
    test::FakeHost host;
    QQmlEngine engine;
    std::unique_ptr<app::Bootstrap> bootstrap;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};
} // namespace

class TestAppView : public QObject {
    Q_OBJECT

private slots:
    void opensOnTheSignInRouteInTheDefaultLook()
    {
        Harness h;
        QVERIFY(h.root);
        QCOMPARE(h.bootstrap->router().name(), QStringLiteral("login"));
        QQuickItem *routeView = h.find("routeView");
        QVERIFY(routeView);
        // The route's item may appear after the view itself, so this waits for it.
        QTRY_VERIFY(routeView->property("item").value<QQuickItem *>());
        // First run: branchy and dark.
        QCOMPARE(h.bootstrap->looks().skin(), QStringLiteral("branchy"));
        QCOMPARE(h.bootstrap->looks().app().name(), QStringLiteral("#1a1611"));
        QVERIFY(!h.shown("alreadyOpen"));
        QVERIFY(!h.shown("appDialog"));
        QVERIFY(!h.shown("updateBanner"));
        const QImage frame = h.window.grabWindow();
        // Samples a pixel near the bottom left corner, to show that the background is really
        // drawn. The height is taken from the image because a grab can be larger than the window's
        // 700 units on a scaled display.
        QCOMPARE(frame.pixelColor(5, frame.height() - 5).name(), QStringLiteral("#1a1611"));
    }

    void escapeIsSeenBeforeAnyView()
    {
        Harness h;
        QVERIFY(h.root);
        bool overlayClosed = false;
        // The callback captures remove by reference, since the variable gets its value only when
        // registerOverlay() returns. It is called later, on Escape, and takes the overlay out so
        // that the second Escape can reach the command view.
        std::function<void()> remove = h.ui().registerOverlay([&] {
            overlayClosed = true;
            remove();
        });
        h.ui().openCommand();
        QTest::keyClick(&h.window, Qt::Key_Escape);
        QVERIFY(overlayClosed);
        // One Escape closes one thing: the overlay took the key, so the command view is still
        // open.
        QVERIFY(h.ui().commandOpen());
        QTest::keyClick(&h.window, Qt::Key_Escape);
        QVERIFY(!h.ui().commandOpen());
    }

    void zoomKeysScaleTheContent()
    {
        Harness h;
        QVERIFY(h.root);
        QQuickItem *frame = h.find("appFrame");
        QVERIFY(frame);
        QTest::keyClick(&h.window, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(h.ui().scale(), 1.15);
        QCOMPARE(frame->scale(), 1.15);
        // The frame shrinks as its scale grows, so that it still fills the window: at 1.15 it is
        // about 869.6 wide, and 869.6 × 1.15 gives the root's 1000.
        QCOMPARE(frame->width() * frame->scale(), h.root->width());
        // With Alt held as well the key is no zoom key, so the scale stays at 1.15.
        QTest::keyClick(&h.window, Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(h.ui().scale(), 1.15);
        QTest::keyClick(&h.window, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(frame->scale(), 1.0);
    }

    void confirmDialog()
    {
        Harness h({}, { { "quillo_skin", "simple" }, { "quillo.theme", "dark" } });
        QVERIFY(h.root);
        // The future finishes only once the dialog is answered, so the test keeps it and works the
        // buttons meanwhile.
        QFuture<bool> answer
            = h.ui().showConfirm("Delete it?", opts({ { "confirmLabel", "Delete" }, { "danger", true } }));
        QTRY_VERIFY(h.shown("appDialog"));
        QCOMPARE(h.find("appDialogConfirm")->property("text").toString(), QStringLiteral("Delete"));
        // A dialog is a dark scope: graphite panel over the simple skin's brown.
        QCOMPARE(
            h.find("appDialogPanel")->property("color").value<QColor>().name(), QStringLiteral("#242229"));
        QCOMPARE(h.bootstrap->looks().panel().name(), QStringLiteral("#241d14"));
        // The button takes its colours from the overlay look object, not from the skin's own.
        QCOMPARE(h.find("appDialogConfirm")->property("surface").value<QObject *>(),
            h.bootstrap->looks().overlay());
        QVERIFY(h.shown("appDialogCancel"));
        h.click("appDialogConfirm");
        QTRY_VERIFY(answer.isFinished());
        QCOMPARE(answer.result(), true);
        QTRY_VERIFY(!h.shown("appDialog"));

        // Escape and the backdrop both cancel.
        QFuture<bool> escaped = h.ui().showConfirm("Again?", opts());
        QTRY_VERIFY(h.shown("appDialog"));
        // No confirmLabel was given, so the default label shows.
        QCOMPARE(h.find("appDialogConfirm")->property("text").toString(), QStringLiteral("Confirm"));
        QTest::keyClick(&h.window, Qt::Key_Escape);
        QTRY_VERIFY(escaped.isFinished());
        QCOMPARE(escaped.result(), false);
        // A closed dialog must leave no overlay registered, or the count would stay above 0.
        QCOMPARE(h.ui().overlayCount(), 0);

        QFuture<void> alert = h.ui().showAlert("Saved.", opts());
        QTRY_VERIFY(h.shown("appDialog"));
        // An alert has nothing to decline, so the cancel button is hidden.
        QVERIFY(!h.shown("appDialogCancel"));
        QCOMPARE(h.find("appDialogConfirm")->property("text").toString(), QStringLiteral("OK"));
        QTest::mouseClick(&h.window, Qt::LeftButton, {}, QPoint(5, 5)); // the backdrop
        QTRY_VERIFY(alert.isFinished());
    }

    void promptDialog()
    {
        Harness h;
        QVERIFY(h.root);
        // This first prompt is filled and cancelled so that the next one can show that old text is
        // not kept.
        QFuture<std::optional<QString>> first = h.ui().showPrompt("Name?", opts());
        QTRY_VERIFY(h.shown("appDialogField"));
        typeText(h.window, "old");
        h.click("appDialogCancel");
        QTRY_VERIFY(first.isFinished());

        QFuture<std::optional<QString>> answer = h.ui().showPrompt(
            "Passphrase?", opts({ { "placeholder", "secret words" }, { "password", true } }));
        QTRY_VERIFY(h.shown("appDialogField"));
        QQuickItem *field = h.find("appDialogField");
        QCOMPARE(field->property("text").toString(), QString());
        // Key events go to the item with active focus, so typing has to wait until the field has
        // it.
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        typeText(h.window, "open sesame");
        QTest::keyClick(&h.window, Qt::Key_Return);
        QTRY_VERIFY(answer.isFinished());
        QCOMPARE(answer.result(), std::optional<QString>("open sesame"));

        QFuture<std::optional<QString>> cancelled = h.ui().showPrompt("Name?", opts());
        QTRY_VERIFY(h.shown("appDialogCancel"));
        h.click("appDialogCancel");
        QTRY_VERIFY(cancelled.isFinished());
        // Cancelling gives nullopt, which a caller can tell apart from an empty text.
        QCOMPARE(cancelled.result(), std::nullopt);
    }

    void questionsAndEscapeHookFromQml()
    {
        Harness h;
        QVERIFY(h.root);
        // Built on the harness's engine, so that Ui in the QML below is the same store as h.ui().
        QQmlComponent component(&h.engine);
        component.setData(R"QML(
            import QtQuick
            import Quillo.Stores 1.0
            QtObject {
                property var answer: "none"
                property int hookCalls: 0
                function ask() { Ui.showConfirm("Sure?", { danger: true }, function(ok) { answer = ok }) }
                function askName() { Ui.showPrompt("Name?", { placeholder: "name" }, function(t) { answer = t }) }
                function hook() { Ui.setEscapeHook(function() { hookCalls++; throw new Error("broken") }) }
            })QML",
            QUrl());
        std::unique_ptr<QObject> asker(component.create());
        QVERIFY2(asker, qPrintable(component.errorString()));

        QMetaObject::invokeMethod(asker.get(), "ask");
        QCOMPARE(h.ui().dialog().toMap().value("danger"), QVariant(true));
        h.ui().resolveDialog(true);
        // Checked without waiting: the QML callback has run by the time resolveDialog() returns.
        QCOMPARE(asker->property("answer"), QVariant(true));

        QMetaObject::invokeMethod(asker.get(), "askName");
        QCOMPARE(h.ui().dialog().toMap().value("placeholder"), QVariant("name"));
        // Declining a prompt passes null to the callback. The answer still held true from the
        // question before, so the check also proves that the callback ran.
        h.ui().resolveDialog(false);
        QVERIFY(asker->property("answer").isNull());

        // A hook that throws counts as having closed nothing: the key passes on.
        QMetaObject::invokeMethod(asker.get(), "hook");
        // Called directly instead of through a key press, because the return value is what matters
        // here.
        QVERIFY(!app::handleEscape(h.ui(), h.bootstrap->router()));
        // The count rises before the throw, so 1 shows that the hook was really entered.
        QCOMPARE(asker->property("hookCalls").toInt(), 1);
        // The asker is declared after h and so is destroyed first; the hook is removed while its
        // object still exists.
        h.ui().clearEscapeHook();
    }

    void duplicateShowsAlreadyOpenUntilTakenOver()
    {
        QTemporaryDir shared;
        app::InstanceGuard other(shared.path());
        // The other guard starts first and holds the directory, which makes the harness the
        // duplicate.
        other.start();
        app::BootstrapOptions options;
        options.instanceGuardDir = shared.path();
        Harness h(options);
        QVERIFY(h.root);
        QTRY_VERIFY(h.shown("alreadyOpen"));
        QVERIFY(h.bootstrap->instanceGuard().isDuplicate());
        h.click("useHere");
        // Taking over swaps the roles: the first guard becomes the duplicate, and the notice
        // leaves this window.
        QTRY_VERIFY(other.isDuplicate());
        QTRY_VERIFY(!h.shown("alreadyOpen"));
    }

    void updateBanner()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("release.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"version\":\"0.10.0\",\"url\":\"https://quillo.chat/download\"}");
        // Closing writes out the buffered text, so the update check reads the complete file.
        file.close();
        app::BootstrapOptions options;
        // A local file address lets the check run without a network.
        options.releaseInfoUrl = QUrl::fromLocalFile(file.fileName()).toString();
        Harness h(options);
        QVERIFY(h.root);
        QTRY_VERIFY(h.shown("updateBanner"));
        QCOMPARE(h.find("updateText")->property("text").toString(),
            QStringLiteral("A new version of Quillo Chat (0.10.0) is available."));
        QCOMPARE(h.find("updateDismiss")->property("text").toString(), QStringLiteral("✕"));
        h.click("updateDownload");
        // The fake host only records the address, so no browser opens.
        QCOMPARE(h.host.opened, QStringList { "https://quillo.chat/download" });
        h.click("updateDismiss");
        QTRY_VERIFY(!h.shown("updateBanner"));
    }

    void reloadTakesTheNewSkin()
    {
        Harness h;
        QVERIFY(h.root);
        h.ui().openCommand();
        h.storage.setItem("quillo_skin", "crispdark");
        // Writing to the storage alone changes nothing; the skin is read again on reload().
        QCOMPARE(h.bootstrap->looks().skin(), QStringLiteral("branchy"));
        // Kept for the pointer comparison only and not used as an object afterwards, since the
        // reload may have destroyed it.
        QQuickItem *before = h.find("routeView");
        h.ui().reload();
        QCOMPARE(h.bootstrap->looks().skin(), QStringLiteral("crispdark"));
        QVERIFY(!h.ui().commandOpen());
        // The view can be absent while it is being rebuilt, so the condition asks for one that
        // exists and differs from the old one.
        QTRY_VERIFY(h.find("routeView") && h.find("routeView") != before);
    }
};

// After the test class: moc does not know this macro.
Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)

QTEST_MAIN(TestAppView)
#include "tst_appview.moc"
