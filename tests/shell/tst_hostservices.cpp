/*
 * Tests HostServices through the backends it is given. Links, badge counts and the order of
 * answers are tested with lambdas and in-process recorders; notifications and the launcher signal
 * go through the real backends over a private D-Bus daemon. initTestCase() starts that daemon once
 * and the bus tests share it, using different connection names. Tests that claim the notification
 * name give it up through a scope guard, because a bus name has one owner at a time.
 */
#include "FakeNotifications.h"
#include "PrivateBus.h"

#include "shell/host/FreedesktopNotifier.h"
#include "shell/host/HostServices.h"
#include "shell/host/LauncherBadge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace quillo::shell;
using quillo::test::FakeNotifications;
using quillo::test::PrivateBus;

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

// Keeps the counts in the order they came, so a test can see repeats and not just the last value.
struct RecordingBadge : BadgeBackend
{
    QList<int> counts;
    void setCount(int count) override { counts.append(count); }
};

// Holds every query until the test answers it, so answers can arrive late.
struct HeldNotifier : NotificationBackend
{
    // Counts the queries sent, whether or not they have been answered.
    int asked = 0;
    void query() override { ++asked; }
    void show(const QString &, const QString &) override {}
    // Emits the answer at the moment the test picks. Everything runs in one thread, so the tests
    // check the host right after this returns, without waiting.
    void answer(const QString &permission) { emit answered(permission); }
};

} // namespace

class TestHostServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void openExternalFiltersSchemes_data();
    void openExternalFiltersSchemes();
    void openExternalReportsSystemRefusal();
    void badgeDrivesTitleAndLauncher_data();
    void badgeDrivesTitleAndLauncher();
    void withoutBackendsNothingReachesTheViews();

    void permissionFromTheBus_data();
    void permissionFromTheBus();
    void requestAnswersFromTheService();
    void lateAnswerDoesNotSettleANewerRequest();
    void notificationBodyStaysText_data();
    void notificationBodyStaysText();
    void launcherBadgeSignal();

private:
    // Shared by the bus tests and kept until the test object goes, so connection names must not
    // repeat between tests or rows.
    std::unique_ptr<PrivateBus> m_bus;
};

// Qt Test runs this first and skips the other tests if it fails, so they use the bus without
// checking it again.
void TestHostServices::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(m_bus->isRunning(), "dbus-daemon did not start");
}

void TestHostServices::openExternalFiltersSchemes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("handedOn");
    QTest::newRow("http") << "http://example.org/a?b=c" << true;
    QTest::newRow("https") << "https://example.org/" << true;
    QTest::newRow("mailto") << "mailto:someone@example.org" << true;
    QTest::newRow("upper case scheme") << "HTTPS://EXAMPLE.ORG" << true;
    QTest::newRow("mixed case mailto") << "MailTo:someone@example.org" << true;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("tel") << "tel:+3112345678" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("custom scheme") << "quillo://open" << false;
    // The scheme has to match as a whole; a test for the prefix "https" would let this through.
    QTest::newRow("scheme-like prefix") << "httpsx://example.org" << false;
    QTest::newRow("no colon") << "https//example.org" << false;
    // The address is refused as it stands and not trimmed first.
    QTest::newRow("leading space") << " https://example.org" << false;
    QTest::newRow("relative path") << "/settings" << false;
    QTest::newRow("empty") << "" << false;
    // The scheme is allowed but the host name contains a space, so checking the scheme alone is
    // not enough.
    QTest::newRow("malformed after the scheme") << "http://exa mple.org/%zz" << false;
}

void TestHostServices::openExternalFiltersSchemes()
{
    QFETCH(QString, address);
    QFETCH(bool, handedOn);
    QList<QUrl> opened;
    HostBackends backends;
    // Reports success each time, so a false result from openExternal() must come from the filter.
    // The list it captures by reference is declared before the host and outlives it.
    backends.open = [&](const QUrl &url) {
        opened.append(url);
        return true;
    };
    HostServices host(std::move(backends));
    QCOMPARE(host.openExternal(address), handedOn);
    // A refused address must not reach the backend at all; the return value alone would not show
    // that.
    QCOMPARE(opened.size(), handedOn ? 1 : 0);
    if (handedOn) {
        const QString scheme = opened.constFirst().scheme();
        QVERIFY2(scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"),
                 qPrintable(scheme));
    }
}

// The address passes the filter, so the false can only be the backend's own result handed back to
// the caller.
void TestHostServices::openExternalReportsSystemRefusal()
{
    HostBackends backends;
    backends.open = [](const QUrl &) { return false; };
    HostServices host(std::move(backends));
    QVERIFY(!host.openExternal(QStringLiteral("https://example.org")));
}

// Each row gives the counts set in turn, the title after the last of them, and the counts that
// must have reached the launcher.
void TestHostServices::badgeDrivesTitleAndLauncher_data()
{
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QList<int>>("launcher");
    QTest::newRow("one unread") << QList<int>{1} << "(1) Quillo Chat" << QList<int>{1};
    QTest::newRow("many unread, no 99+ cap in the title") << QList<int>{250} << "(250) Quillo Chat" << QList<int>{250};
    QTest::newRow("all read again") << QList<int>{4, 0} << "Quillo Chat" << QList<int>{4, 0};
    // -2 is treated as 0. That differs from the 3 before it, so the launcher is sent a 0.
    QTest::newRow("negative counts as none") << QList<int>{3, -2} << "Quillo Chat" << QList<int>{3, 0};
    QTest::newRow("repeats are not resent") << QList<int>{2, 2, 2} << "(2) Quillo Chat" << QList<int>{2};
    // The host starts with no unread count, so a first 0 is a repeat and sends nothing.
    QTest::newRow("zero at start changes nothing") << QList<int>{0} << "Quillo Chat" << QList<int>{};
}

void TestHostServices::badgeDrivesTitleAndLauncher()
{
    QFETCH(QList<int>, counts);
    QFETCH(QString, title);
    QFETCH(QList<int>, launcher);
    auto badge = std::make_unique<RecordingBadge>();
    // The host takes ownership below; this pointer stays usable because the host lives until the
    // end of the test.
    RecordingBadge *seen = badge.get();
    HostBackends backends;
    backends.badge = std::move(badge);
    HostServices host(std::move(backends));
    QSignalSpy titleChanged(&host, &quillo::core::Host::windowTitleChanged);

    for (int count : counts)
        host.setBadge(count);
    QCOMPARE(host.windowTitle(), title);
    QCOMPARE(seen->counts, launcher);
    // The title changes once for each count that reached the launcher: {2, 2, 2} gives one change
    // and {0} gives none.
    QCOMPARE(titleChanged.size(), launcher.size());
}

// With no backends set, the calls must still be harmless, and a permission request must still
// finish so that its caller is not left waiting.
void TestHostServices::withoutBackendsNothingReachesTheViews()
{
    HostServices host(HostBackends{});
    QCOMPARE(host.notificationPermission(), QStringLiteral("unsupported"));
    QSignalSpy finished(&host, &quillo::core::Host::requestFinished);
    host.requestNotificationPermission();
    // Checked without waiting: with no backend the request finishes before the call returns.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.constFirst().constFirst().toBool(), false);
    host.notify(QStringLiteral("t"), QStringLiteral("b"));
    QVERIFY(!host.openExternal(QStringLiteral("https://example.org")));
    host.setBadge(3);
    // The title does not depend on a launcher backend being there.
    QCOMPARE(host.windowTitle(), QStringLiteral("(3) Quillo Chat"));
}

// The setup column chooses what the client finds on the bus. Only a missing bus counts as
// "unsupported"; a service that is absent, refuses or stays silent leaves "default", as a later
// request may still succeed.
void TestHostServices::permissionFromTheBus_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("permission");
    QTest::newRow("service answers") << "answer" << "granted";
    QTest::newRow("no service on the bus") << "none" << "default";
    QTest::newRow("service refuses") << "refuse" << "default";
    QTest::newRow("service never answers") << "silent" << "default";
    QTest::newRow("no bus at all") << "nobus" << "unsupported";
}

void TestHostServices::permissionFromTheBus()
{
    QFETCH(QString, setup);
    QFETCH(QString, permission);

    FakeNotifications fake;
    // The row's tag keeps connection names apart. connectToBus() with a name already in use
    // returns the existing connection instead of a new peer.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    QDBusConnection daemon = m_bus->connect(QStringLiteral("daemon-") + tag);
    // Released even when a check fails, so the next test can own the name.
    const auto release = qScopeGuard([&daemon] {
        daemon.unregisterService(kNotifications);
        daemon.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    });
    // In these two rows nobody owns the notification name.
    if (setup != QLatin1String("none") && setup != QLatin1String("nobus")) {
        fake.mode = setup == QLatin1String("refuse")   ? FakeNotifications::Mode::Refuse
                    : setup == QLatin1String("silent") ? FakeNotifications::Mode::Silent
                                                       : FakeNotifications::Mode::Answer;
        // The object goes first: once the name is owned, calls can arrive, and they must find
        // something to answer them.
        QVERIFY(daemon.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(daemon.registerService(kNotifications));
    }
    // The socket path does not exist, so this yields a connection that is not connected.
    const QDBusConnection client = setup == QLatin1String("nobus")
                                       ? QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nobus"))
                                       : m_bus->connect(QStringLiteral("client-") + tag);

    HostBackends backends;
    backends.notifications = std::make_unique<FreedesktopNotifier>(client, 300);
    HostServices host(std::move(backends));
    // Start-up never waits for the desktop: the state is "default" until an answer comes.
    QCOMPARE(host.notificationPermission(), QStringLiteral("default"));
    // Attached before the request, so that an answer cannot slip by uncounted.
    QSignalSpy finished(&host, &quillo::core::Host::requestFinished);
    host.requestNotificationPermission();
    // Waiting here runs the event loop, which delivers the call to the fake and the answer to the
    // notifier. In the silent row the request finishes only because the notifier gives up waiting.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(host.notificationPermission(), permission);
    // The signal carries true for "granted" alone; "default" and "unsupported" both finish with
    // false.
    QCOMPARE(finished.constFirst().constFirst().toBool(), permission == QLatin1String("granted"));

    // This connection was opened without PrivateBus, whose destructor therefore does not know its
    // name.
    QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

void TestHostServices::requestAnswersFromTheService()
{
    // The service comes and goes while the program runs; each request asks afresh.
    QDBusConnection daemon = m_bus->connect(QStringLiteral("daemon-request"));
    // Released even when a check fails, so the next test can own the name.
    const auto release = qScopeGuard([&daemon] {
        daemon.unregisterService(kNotifications);
        daemon.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    });
    HostBackends backends;
    backends.notifications = std::make_unique<FreedesktopNotifier>(m_bus->connect(QStringLiteral("client-request")), 1000);
    HostServices host(std::move(backends));
    QSignalSpy finished(&host, &quillo::core::Host::requestFinished);

    // Nobody owns the name yet, so the first request finishes with false and the state stays
    // "default".
    host.requestNotificationPermission();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(host.notificationPermission(), QStringLiteral("default"));

    FakeNotifications fake;
    QVERIFY(daemon.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake, QDBusConnection::ExportAllSlots));
    QVERIFY(daemon.registerService(kNotifications));
    // Created between the two requests, so it counts only the step from "default" to "granted".
    QSignalSpy changed(&host, &quillo::core::Host::notificationPermissionChanged);
    host.requestNotificationPermission();
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.at(1).constFirst().toBool(), true);
    QCOMPARE(host.notificationPermission(), QStringLiteral("granted"));
    QCOMPARE(changed.size(), 1);
}

// Holds back two answers and then releases them in order, to show that a request waits for the
// answer to its own query.
void TestHostServices::lateAnswerDoesNotSettleANewerRequest()
{
    auto owned = std::make_unique<HeldNotifier>();
    // Kept to drive the backend after the host has taken ownership of it.
    HeldNotifier *notifier = owned.get();
    HostBackends backends;
    backends.notifications = std::move(owned);
    HostServices host(std::move(backends));
    QSignalSpy finished(&host, &quillo::core::Host::requestFinished);

    host.requestNotificationPermission();
    // The host sent one query when it was built and a second for the request.
    QCOMPARE(notifier->asked, 2);
    notifier->answer(QStringLiteral("default")); // the start-up query, sent before the service came
    // Were the request settled by this older answer, it would report false although the service is
    // there by now.
    QCOMPARE(finished.size(), 0);
    notifier->answer(QStringLiteral("granted"));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.constFirst().constFirst().toBool(), true);
    QCOMPARE(host.notificationPermission(), QStringLiteral("granted"));
}

// The same body goes to two kinds of server. Its brackets, quotes and ampersand mean something in
// markup, so the rows show whether it is escaped exactly when the server reads markup.
void TestHostServices::notificationBodyStaysText_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("delivered");
    const QString body = QStringLiteral("<img src=\"file:///etc/passwd\"> & <b>bold</b>");
    // This server shows the body as it comes, so escaping it would put the escape codes on screen.
    QTest::newRow("plain-text server") << QStringList{QStringLiteral("body")} << body << body;
    // A server that announces "body-markup" parses the body. Once escaped, the image and bold tags
    // appear as the characters that were typed and are not acted on.
    QTest::newRow("markup server") << QStringList{QStringLiteral("body"), QStringLiteral("body-markup")} << body
                                   << QStringLiteral("&lt;img src=&quot;file:///etc/passwd&quot;&gt; &amp; &lt;b&gt;bold&lt;/b&gt;");
}

void TestHostServices::notificationBodyStaysText()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    QFETCH(QString, delivered);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    QDBusConnection daemon = m_bus->connect(QStringLiteral("daemon-body-") + tag);
    // Released even when a check fails, so the next test can own the name.
    const auto release = qScopeGuard([&daemon] {
        daemon.unregisterService(kNotifications);
        daemon.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    });
    FakeNotifications fake;
    // Set before the host exists, because the host sends its first query as soon as it is built.
    fake.capabilities = capabilities;
    QVERIFY(daemon.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake, QDBusConnection::ExportAllSlots));
    QVERIFY(daemon.registerService(kNotifications));

    HostBackends backends;
    backends.notifications = std::make_unique<FreedesktopNotifier>(m_bus->connect(QStringLiteral("client-body-") + tag), 1000);
    HostServices host(std::move(backends));
    // No request is made here: the query sent at start-up is enough to reach "granted", and
    // notify() is called only after that.
    QTRY_COMPARE(host.notificationPermission(), QStringLiteral("granted"));

    QSignalSpy notified(&fake, &FakeNotifications::notified);
    host.notify(QStringLiteral("Ada in #general"), body);
    // The call travels over the bus, so the fake records it some time after notify() has returned.
    QTRY_COMPARE(notified.size(), 1);
    QCOMPARE(fake.shown.constFirst().appName, QStringLiteral("Quillo Chat"));
    QCOMPARE(fake.shown.constFirst().summary, QStringLiteral("Ada in #general"));
    QCOMPARE(fake.shown.constFirst().body, delivered);
    // The hint lets a desktop link the notification to the installed application's desktop file.
    QCOMPARE(fake.shown.constFirst().hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.quillo.chat"));
}

// Plays the dock and keeps the updates in order of arrival. The slot's parameters must match the
// signal's arguments, a string and a map, or QtDBus will not deliver it.
class LauncherListener : public QObject
{
    Q_OBJECT
public:
    QList<QPair<QString, QVariantMap>> updates;
public slots:
    void Update(const QString &app, const QVariantMap &properties) { updates.append({app, properties}); }
};

void TestHostServices::launcherBadgeSignal()
{
    LauncherListener dock;
    QDBusConnection dockBus = m_bus->connect(QStringLiteral("dock"));
    // The empty service and path accept the signal from any sender and any object, so the test
    // need not know the client's address on the bus.
    QVERIFY(dockBus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                            QStringLiteral("Update"), &dock, SLOT(Update(QString, QVariantMap))));
    // The daemon handles a connection's messages in order: once a call on the dock's connection is
    // answered, its match rule is in place for the signals that follow.
    const QDBusMessage ping = dockBus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    QCOMPARE(ping.type(), QDBusMessage::ReplyMessage);

    HostBackends backends;
    backends.badge = std::make_unique<LauncherBadge>(m_bus->connect(QStringLiteral("client-badge")));
    HostServices host(std::move(backends));
    host.setBadge(7);
    // Going back to zero must send an update too, or the dock would keep showing 7.
    host.setBadge(0);
    QTRY_COMPARE(dock.updates.size(), 2);
    QCOMPARE(dock.updates.at(0).first, QStringLiteral("application://com.quillo.chat.desktop"));
    // toLongLong() accepts any integer width, so the check is on the number and not on its D-Bus
    // type.
    QCOMPARE(dock.updates.at(0).second.value(QStringLiteral("count")).toLongLong(), 7);
    QCOMPARE(dock.updates.at(0).second.value(QStringLiteral("count-visible")).toBool(), true);
    // At zero the badge is hidden through this flag; the count sent with it is not checked.
    QCOMPARE(dock.updates.at(1).second.value(QStringLiteral("count-visible")).toBool(), false);
}

// No window system is needed; the core application supplies the event loop that the D-Bus replies
// depend on.
QTEST_GUILESS_MAIN(TestHostServices)
#include "tst_hostservices.moc"
