#pragma once

// The whole root view in a window over in-memory storage and credentials, a fake desktop and
// a private database folder, as the program mounts it.
#include "FakeColorScheme.h"
#include "FakeHost.h"
#include "QuickTree.h"
#include "app/Bootstrap.h"
#include "app/auth/AuthStore.h"
#include "app/chat/ChatServices.h"
#include "app/router/Router.h"
#include "app/ui/UiStore.h"
#include "core/CredentialStore.h"
#include "core/LocalStorage.h"
#include "shell/assettable/AssetImageProvider.h"
#include "state/ChatStore.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace quillo::test {

struct HomeHarness {
    explicit HomeHarness(const QVariantMap &stored = {}, QSize size = QSize(1200, 800))
    {
        for (auto it = stored.begin(); it != stored.end(); ++it)
            storage.setItem(it.key(), it.value().toString());
        app::BootstrapOptions options;
        options.instanceGuardDir = dataDir.filePath("guard");
        options.databaseFolder = dataDir.filePath("db");
        QDir().mkpath(options.databaseFolder);
        options.checkForUpdates = false;
        options.colorScheme = std::make_shared<FakeColorScheme>();
        options.credentials = &credentials;
        // The program's own pictures (the logo on the rail and the top bar), as the program has them.
        engine.addImageProvider(QString::fromLatin1(shell::AssetImageProvider::providerId),
            new shell::AssetImageProvider(shell::AssetTable::builtIn()));
        bootstrap = std::make_unique<app::Bootstrap>(engine, storage, host, options);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Quillo/App/App.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root) {
            qWarning() << component.errors();
            return;
        }
        window.resize(size);
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(size));
        window.show();
        window.requestActivate();
        // Window shortcuts and focus-dependent reading need the window to be the active one.
        active = QTest::qWaitForWindowActive(&window, kSlowMs);
    }
    ~HomeHarness()
    {
        root.reset();
        bootstrap.reset();
    }

    // The shown item of that name when there is one (hidden copies may share the name).
    QQuickItem *find(const QString &name) const
    {
        QQuickItem *any = nullptr;
        std::function<QQuickItem *(QQuickItem *)> visit = [&](QQuickItem *item) -> QQuickItem * {
            if (!item->isVisible())
                return nullptr;
            if (item->objectName() == name)
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = visit(child))
                    return found;
            }
            return nullptr;
        };
        if (root) {
            if (QQuickItem *shownItem = visit(root.get()))
                return shownItem;
            any = findItem(root.get(), name);
        }
        return any;
    }
    // A shown item of that name among what floats on the window's content item, beside the
    // root view (pickers, sheets, dialogs), or null.
    QQuickItem *floating(const QString &name) const
    {
        std::function<QQuickItem *(QQuickItem *)> visit = [&](QQuickItem *item) -> QQuickItem * {
            if (!item->isVisible())
                return nullptr;
            if (item->objectName() == name)
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = visit(child))
                    return found;
            return nullptr;
        };
        return visit(window.contentItem());
    }
    bool shown(const QString &name) const
    {
        const QQuickItem *item = find(name);
        if (!item)
            return false;
        for (const QQuickItem *i = item; i; i = i->parentItem()) {
            if (!i->isVisible())
                return false;
        }
        return true;
    }
    QString text(const QString &name) const
    {
        const QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible(), qPrintable(name));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }
    // A press held until `until` holds (a long press, without guessing how long the machine needs).
    bool hold(const QString &name, const std::function<bool()> &until)
    {
        QQuickItem *item = find(name);
        if (!item || !item->isVisible())
            return false;
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mousePress(&window, Qt::LeftButton, {}, centre);
        const bool reached = QTest::qWaitFor(until, kSlowMs);
        // Handlers judge the hold by the events' own clocks, which QTest advances only by the
        // delay it is given.
        QTest::mouseRelease(&window, Qt::LeftButton, {}, centre, 1000);
        return reached;
    }
    // Two frames drawn from now: what was just shown is laid out (a click lands where it is
    // drawn) and a shape painted on its first frame is in the picture.
    bool framesDrawn()
    {
        int frames = 0;
        const auto c = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            if (++frames < 2)
                window.update();
        });
        window.update();
        const bool drawn = QTest::qWaitFor([&] { return frames >= 2; }, kSlowMs);
        QObject::disconnect(c);
        return drawn;
    }
    // Signs in through the session store, as the sign-in view does.
    // Without `autoSetUp` the secure-backup set-up of a first sign-in does not run: its card
    // would cover what the other tests look at.
    bool signIn(const FakeHomeserver &hs, const QString &user, bool autoSetUp = false)
    {
        bool done = false;
        std::optional<matrix::MatrixError> failure;
        auth().login(hs.baseUrl().toString(), user, FakeHomeserver::defaultPassword(),
            app::AuthStore::Done(&window, [&, autoSetUp](std::optional<matrix::MatrixError> e) {
                if (!autoSetUp)
                    auth().consumeSetupPassword();
                failure = e;
                done = true;
            }));
        return QTest::qWaitFor([&] { return done; }, kSlowMs) && !failure;
    }
    bool savePicture(const QString &name)
    {
        const QString folder = qEnvironmentVariable("QUILLO_SHOT_DIR");
        if (folder.isEmpty())
            return true;
        QDir().mkpath(folder);
        return window.grabWindow().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    app::AuthStore &auth() const { return bootstrap->auth(); }
    app::Router &router() const { return bootstrap->router(); }
    app::UiStore &ui() const { return bootstrap->ui(); }
    state::ChatStore &chat() const { return bootstrap->chat().store(); }

    bool active = false;
    QTemporaryDir dataDir;
    core::LocalStorage storage { QString() };
    core::MemoryCredentialStore credentials;
    FakeHost host;
    QQmlEngine engine;
    std::unique_ptr<app::Bootstrap> bootstrap;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

} // namespace quillo::test
