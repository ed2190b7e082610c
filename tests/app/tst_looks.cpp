/*
 * Checks the colours and measures that come out of each skin and theme, and how the "system" theme
 * follows the desktop. The table tests give Looks a fake colour scheme, set skin and theme, and
 * compare the resulting colour names. The live test puts a fake portal on the session bus from a
 * second thread: PortalColorScheme reads it once, then follows its change signals, and Looks turns
 * each into a theme. It skips itself without a bus or beside a real portal. The value parser is
 * tested alone, without the bus.
 */
#include "FakeColorScheme.h"
#include "app/looks/Looks.h"
#include "app/looks/Palettes.h"
#include "app/looks/PortalColorScheme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace quillo;

namespace {
// Stands in for the desktop portal's settings interface on the test session bus. It lives on
// its own thread: the colour scheme reads it with a blocking call.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Atomic because the test thread writes it while Read() runs on the portal's thread. The
    // starting value 2 means light.
    std::atomic<uint> scheme { 2 };

public slots:
    // The capital letter is needed: the slot is exported under its own name, and the portal's
    // D-Bus method is called Read.
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        // Other settings get an empty string instead of an error, which does not count as light.
        if (ns != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        // The portal wraps the value twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(scheme))));
    }
};

// These are the real portal's names, so the live test must first make sure that nobody owns them.
const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
} // namespace

class TestLooks : public QObject {
    Q_OBJECT

private slots:
    void palettes_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("sidebar");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("ink");
        QTest::addColumn<QString>("accent");
        QTest::newRow("classic dark") << "classic"
                                      << "dark"
                                      << "#161519"
                                      << "#242229"
                                      << "#ededee"
                                      << "#f59e0b";
        QTest::newRow("classic light") << "classic"
                                       << "light"
                                       << "#efe9e0"
                                       << "#fcf9f4"
                                       << "#201e1a"
                                       << "#d97e00";
        // Same colours as the row above: an unknown name falls back to classic but still follows
        // the theme.
        QTest::newRow("unknown skin is classic") << "neon"
                                                 << "light"
                                                 << "#efe9e0"
                                                 << "#fcf9f4"
                                                 << "#201e1a"
                                                 << "#d97e00";
        // This skin fixes its own side: the panel is white although the theme is dark. The next
        // row shows the reverse for crispdark.
        QTest::newRow("crisplight under dark") << "crisplight"
                                               << "dark"
                                               << "#f2eee6"
                                               << "#ffffff"
                                               << "#1c1a17"
                                               << "#c77400";
        QTest::newRow("crispdark under light") << "crispdark"
                                               << "light"
                                               << "#131316"
                                               << "#201f24"
                                               << "#ececed"
                                               << "#f59e0b";
        QTest::newRow("branchy dark") << "branchy"
                                      << "dark"
                                      << "#1b1610"
                                      << "#241d14"
                                      << "#f1eadf"
                                      << "#f59e0b";
        QTest::newRow("simple light") << "simple"
                                      << "light"
                                      << "#dee5d2"
                                      << "#f3f6ea"
                                      << "#2a3022"
                                      << "#b06708";
    }
    void palettes()
    {
        QFETCH(QString, skin);
        QFETCH(QString, theme);
        test::FakeColorScheme scheme;
        app::Looks looks(&scheme);
        looks.setSkin(skin);
        looks.setThemePreference(theme);
        // QTEST compares with the current row's column of that name. name() gives "#rrggbb" in
        // lower case and leaves out the alpha.
        QTEST(looks.sidebar().name(), "sidebar");
        QTEST(looks.panel().name(), "panel");
        QTEST(looks.ink().name(), "ink");
        QTEST(looks.accent().name(), "accent");
        // Fixed in every look.
        QCOMPARE(looks.presence().name(), QStringLiteral("#2bac76"));
        QCOMPARE(looks.mention().name(), QStringLiteral("#e5484d"));
    }

    void darkScope_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("ink");
        QTest::addColumn<QString>("sidebar");
        // Graphite dialogs over the simple skin's brown sidebar.
        QTest::newRow("simple dark") << "simple"
                                     << "dark"
                                     << "#242229"
                                     << "#ededee"
                                     << "#1b1610";
        // Panel and ink equal those of "branchy dark" in the palettes table, so the scope changes
        // nothing here, while simple gets the panel of classic dark, #242229.
        QTest::newRow("branchy dark keeps its own") << "branchy"
                                                    << "dark"
                                                    << "#241d14"
                                                    << "#f1eadf"
                                                    << "#1b1610";
        // Skin and theme both matter: under the dark theme crispdark takes the graphite panel
        // #242229, but under the light theme, in the last row, it keeps its own #201f24.
        QTest::newRow("crispdark") << "crispdark"
                                   << "dark"
                                   << "#242229"
                                   << "#ededee"
                                   << "#131316";
        // A light skin is left alone even when the theme is dark; its dialogs stay white.
        QTest::newRow("crisplight keeps its own") << "crisplight"
                                                  << "dark"
                                                  << "#ffffff"
                                                  << "#1c1a17"
                                                  << "#f2eee6";
        QTest::newRow("light theme keeps its own") << "simple"
                                                   << "light"
                                                   << "#f3f6ea"
                                                   << "#2a3022"
                                                   << "#dee5d2";
        QTest::newRow("crispdark under light theme") << "crispdark"
                                                     << "light"
                                                     << "#201f24"
                                                     << "#ececed"
                                                     << "#131316";
    }
    void darkScope()
    {
        QFETCH(QString, skin);
        QFETCH(QString, theme);
        test::FakeColorScheme scheme;
        app::Looks looks(&scheme);
        looks.setSkin(skin);
        looks.setThemePreference(theme);
        // Read after both setters, so the scope has to follow changes made to the Looks it belongs
        // to.
        QTEST(looks.overlay()->panel().name(), "panel");
        QTEST(looks.overlay()->ink().name(), "ink");
        // Only surfaces and text change inside the scope.
        QTEST(looks.overlay()->sidebar().name(), "sidebar");
        // Compared with the plain look and not with a table value, so the rule holds whatever
        // accent the skin has.
        QCOMPARE(looks.overlay()->accent(), looks.accent());
    }

    void skinFlagsAndRules()
    {
        test::FakeColorScheme scheme;
        app::Looks looks(&scheme);
        // The skin of a new Looks before anything is set.
        QCOMPARE(looks.skin(), QStringLiteral("branchy"));
        QVERIFY(looks.branchy() && looks.tree() && !looks.flat());
        // The word for a space goes with the skin: "branch" here, "space" once crispdark is set.
        QCOMPARE(looks.spaceWord(), QStringLiteral("branch"));
        QCOMPARE(looks.spaceWordTitle(), QStringLiteral("Branch"));
        looks.setSkin("crispdark");
        QVERIFY(looks.flat() && !looks.tree());
        QCOMPARE(looks.spaceWord(), QStringLiteral("space"));
        // The corner sizes and label rules from here on are those of crispdark, the skin set
        // above.
        QCOMPARE(looks.radiusLarge(), 8);
        QCOMPARE(looks.radiusMedium(), 6);
        QCOMPARE(looks.radiusSmall(), 5);
        QVERIFY(looks.labelUppercase());
        QCOMPARE(looks.labelPixelSize(), 11);
        QCOMPARE(looks.messageLineHeight(), 1.5);
        // crispdark stays dark under the light theme, thumbs included.
        looks.setThemePreference("light");
        // dark() tells what is really drawn, not what was asked for: the preference is light, the
        // answer still true.
        QVERIFY(looks.dark());
        // 128 of 255 is about half opaque.
        QCOMPARE(looks.shadowColor().alpha(), 128);
        // White thumbs belong to dark surfaces; the light skins below use black ones.
        QCOMPARE(looks.scrollThumb().red(), 255);
        looks.setSkin("crisplight");
        // Black at 16 percent: 0.16 * 255 = 40.8, rounded to 41. The simple skin below uses 18
        // percent, 45.9, rounded to 46.
        QCOMPARE(looks.scrollThumb(), QColor(0, 0, 0, 41));
        looks.setSkin("simple");
        QCOMPARE(looks.scrollThumb(), QColor(0, 0, 0, 46));
    }

    void systemThemeResolves()
    {
        test::FakeColorScheme scheme;
        app::Looks looks(&scheme);
        looks.setThemePreference("system");
        // The fake scheme prefers dark until set(true) is called.
        QCOMPARE(looks.theme(), QStringLiteral("dark"));
        // Made after the first theme is settled, so it counts only what the desktop's change
        // causes.
        QSignalSpy colours(&looks, &app::Looks::colorsChanged);
        scheme.set(true);
        QCOMPARE(looks.theme(), QStringLiteral("light"));
        QCOMPARE(looks.app().name(), QStringLiteral("#ebefe2"));
        // At least one signal; how many a change sends is left open.
        QVERIFY(colours.count() >= 1);
        // No desktop source at all: dark.
        app::Looks bare(nullptr);
        // Without a source, "system" must neither crash nor stay unresolved.
        bare.setThemePreference("system");
        QCOMPARE(bare.theme(), QStringLiteral("dark"));
    }

    void portalFollowsTheDesktopLive()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        // With a real portal the name could not be taken, and the result would depend on the
        // desktop's own settings.
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(PORTAL_SERVICE))
            QSKIP("a real desktop portal runs on this bus");

        // The fake needs a thread with its own event loop: the colour scheme blocks this one while
        // it waits for the answer, so a portal living here could not reply.
        QThread thread;
        thread.start();
        // Has no parent, since an object with one cannot be moved to another thread. The clean-up
        // below deletes it.
        auto *portal = new FakePortal;
        portal->moveToThread(&thread);
        // A separate named connection, so that calls travel over the bus as they would to another
        // program.
        QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
        QVERIFY(service.isConnected());
        // The object is registered before the service name, so whoever sees the name also finds
        // the object behind it.
        QVERIFY(service.registerObject(PORTAL_PATH, portal, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(PORTAL_SERVICE));
        // Also runs when a check below returns early. Destroying a QThread that is still running
        // would abort the whole test program.
        const auto cleanup = qScopeGuard([&] {
            service.unregisterService(PORTAL_SERVICE);
            service.unregisterObject(PORTAL_PATH);
            QDBusConnection::disconnectFromBus("fake-portal");
            // Queued before quit(), so the portal is deleted on its own thread; wait() then makes
            // sure the thread has ended before its object goes.
            QMetaObject::invokeMethod(portal, &QObject::deleteLater);
            thread.quit();
            thread.wait();
        });

        {
            app::PortalColorScheme scheme(nullptr, 10000); // the start's short wait is for real desktops
            // The fake starts at 2, so light has to be known without any signal.
            QVERIFY(scheme.prefersLight());
            app::Looks looks(&scheme);
            looks.setThemePreference("system");
            QCOMPARE(looks.theme(), QStringLiteral("light"));

            auto announce = [&](uint value) {
                // Stored before the signal goes out, so that a fresh Read() would give the same
                // answer as the signal.
                portal->scheme = value;
                QDBusMessage signal = QDBusMessage::createSignal(
                    PORTAL_PATH, "org.freedesktop.portal.Settings", "SettingChanged");
                // The arguments are namespace, key and value. The value is wrapped once here but
                // twice in the answer of Read(), so both depths have to be understood.
                signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                       << QVariant::fromValue(QDBusVariant(value));
                return service.send(signal);
            };
            QVERIFY(announce(1));
            // send() only hands the message over; the theme changes once the event loop delivers
            // it, hence the polling.
            QTRY_COMPARE(looks.theme(), QStringLiteral("dark"));
            QVERIFY(announce(2));
            QTRY_COMPARE(looks.theme(), QStringLiteral("light"));
            // Other settings do not touch the theme.
            QDBusMessage other = QDBusMessage::createSignal(
                PORTAL_PATH, "org.freedesktop.portal.Settings", "SettingChanged");
            // Same key, other namespace, and a value of 1 that would mean dark: a listener that
            // looked only at the key would switch here.
            other << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("color-scheme")
                  << QVariant::fromValue(QDBusVariant(uint(1)));
            service.send(other);
            // Nothing can be polled for when nothing should happen, so a fixed time is given for a
            // wrong change to show.
            QTest::qWait(200);
            QCOMPARE(looks.theme(), QStringLiteral("light"));
        }
    }

    void portalValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("light");
        // Adds one D-Bus variant layer; nested calls give the doubly wrapped form.
        const auto wrap = [](const QVariant &v) { return QVariant::fromValue(QDBusVariant(v)); };
        QTest::newRow("light") << QVariant(uint(2)) << true;
        QTest::newRow("dark") << QVariant(uint(1)) << false;
        // Only 2 counts as light. No preference, unknown numbers, other types and an empty value
        // all come out as not light, in line with the dark fallback of Looks.
        QTest::newRow("no preference") << QVariant(uint(0)) << false;
        QTest::newRow("wrapped once") << wrap(uint(2)) << true;
        QTest::newRow("wrapped twice") << wrap(wrap(uint(2))) << true;
        QTest::newRow("unknown number") << wrap(uint(7)) << false;
        QTest::newRow("not a number") << wrap(QStringLiteral("light")) << false;
        QTest::newRow("nothing") << QVariant() << false;
    }
    void portalValues()
    {
        QFETCH(QVariant, value);
        // A static call, so these rows need neither a bus nor a portal.
        QTEST(app::PortalColorScheme::isLightValue(value), "light");
    }
};

// A core application is enough: QColor works without a display, and no window is opened.
QTEST_GUILESS_MAIN(TestLooks)
#include "tst_looks.moc"
