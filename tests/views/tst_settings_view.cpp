// The settings view's devices section against the fake homeserver: reached from the user menu,
// it lists the account's sessions; another session is signed out after the password is asked
// (a wrong one changes nothing) and is then gone on the server.
#include "HomeHarness.h"
#include "client/ChatClient.h"
#include "matrix/Client.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_SecurityPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_SettingsPlugin)

using namespace quillo;
using test::kSlowMs;

namespace {

QStringList serverDevices(test::FakeHomeserver &hs, const QString &token)
{
    QStringList ids;
    for (const QJsonValue &d :
        hs.request("GET", "/_matrix/client/v3/devices", token).body.value("devices").toArray())
        ids << d.toObject().value("device_id").toString();
    return ids;
}

// Answers the open password question. The click waits until the dialog is drawn: before it is
// laid out it could land on the backdrop, which cancels.
void answerPrompt(test::HomeHarness &h, const QString &password)
{
    QQuickItem *field = h.find("appDialogField");
    QVERIFY(field && field->isVisible());
    field->setProperty("text", password);
    QVERIFY(h.framesDrawn());
    h.click("appDialogConfirm");
}

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT
private slots:
    void signOutAnotherSession();
};

void TestSettingsView::signOutAnotherSession()
{
    test::FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    const test::FakeAccount alice = hs.createUser("alice");
    const test::FakeAccount laptop = hs.login("alice");

    test::HomeHarness a;
    QVERIFY(a.active);
    QVERIFY(a.signIn(hs, "alice"));
    QTRY_VERIFY_WITH_TIMEOUT(a.chat().ready(), kSlowMs);
    const QString windowDevice = a.chat().chatClient().getMyDeviceId().value_or(QString());
    const QString token = a.chat().chatClient().client()->http().accessToken();

    a.click("accountButton");
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("menuSettings"), kSlowMs);
    a.click("menuSettings");
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("settingsView"), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("deviceRow_" + laptop.deviceId), kSlowMs);
    QVERIFY(a.shown("deviceRow_" + windowDevice));
    QVERIFY(a.shown("deviceRow_" + alice.deviceId));
    QCOMPARE(a.text("signOutOthers"), QString("Sign out all others (2)"));
    QCOMPARE(a.text("devicesHint"),
        QString(" Don't recognise a session? Sign it out, then change your password. "));
    // The window's own session cannot be signed out from here.
    QVERIFY(!test::findItem(a.find("deviceRow_" + windowDevice), "deviceSignOut")->isVisible());
    QVERIFY(a.savePicture("settings-devices"));

    // A wrong password: the server refuses, the session stays. (The rows are made anew each
    // time the list is read, so the button is looked up for each click.)
    const auto clickSignOut = [&] {
        QVERIFY(a.framesDrawn());
        QQuickItem *signOut = test::findItem(a.find("deviceRow_" + laptop.deviceId), "deviceSignOut");
        QVERIFY(signOut && signOut->isVisible());
        QTest::mouseClick(&a.window, Qt::LeftButton, {},
            signOut->mapToScene(QPointF(signOut->width() / 2, signOut->height() / 2)).toPoint());
    };
    clickSignOut();
    QTRY_COMPARE_WITH_TIMEOUT(a.text("appDialogTitle"), QString("Sign out session"), kSlowMs);
    QCOMPARE(a.text("appDialogMessage"), QString("Enter your password to sign out this session:"));
    QCOMPARE(a.text("appDialogConfirm"), QString("Sign out"));
    QCOMPARE(a.find("appDialogField")->property("echoMode").toInt(), 2); // TextInput.Password
    QSignalSpy relisted(&a.chat(), &state::ChatStore::devicesChanged);
    answerPrompt(a, "not the password");
    QTRY_COMPARE_WITH_TIMEOUT(
        a.text("appDialogMessage"), QString("Could not sign out that session."), kSlowMs);
    QVERIFY(a.framesDrawn());
    a.click("appDialogConfirm");
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("appDialog"), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(relisted.size() > 0, kSlowMs); // the list was read again
    QVERIFY(serverDevices(hs, token).contains(laptop.deviceId));

    // The right one: the session is gone on the server and from the list.
    clickSignOut();
    QTRY_COMPARE_WITH_TIMEOUT(a.text("appDialogTitle"), QString("Sign out session"), kSlowMs);
    answerPrompt(a, test::FakeHomeserver::defaultPassword());
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("deviceRow_" + laptop.deviceId), kSlowMs);
    QVERIFY(!serverDevices(hs, token).contains(laptop.deviceId));
    QVERIFY(serverDevices(hs, token).contains(windowDevice));
    QCOMPARE(hs.request("GET", "/_matrix/client/v3/account/whoami", laptop.accessToken).status, 401);
    QTRY_COMPARE_WITH_TIMEOUT(a.text("signOutOthers"), QString("Sign out all others (1)"), kSlowMs);

    a.click("settingsClose");
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("settingsView"), kSlowMs);
    QCOMPARE(a.router().name(), QString("home"));
}

QTEST_MAIN(TestSettingsView)
#include "tst_settings_view.moc"
