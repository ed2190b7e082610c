// Emoji verification in the window, against the fake homeserver, with a second device of the
// same account run by the command-line driver: the window asks and the emoji it shows are the
// driver's, "They match" verifies both; the driver asks, the window approves, and "They don't
// match" cancels both.
#include "../tools/CliHarness.h"
#include "HomeHarness.h"
#include "ShownSas.h"
#include "client/ChatClient.h"

#include <QProcess>
#include <QtQml/qqmlextensionplugin.h>

// Plays both ends of a verification between two devices of one account: the driver holds the
// session that creating the user gave, and the window signs in afterwards as another device. Each
// scenario starts its own server, checks the driver's token, waits until the window can encrypt,
// and only then lets one side ask. From there the window's texts and the driver's tab-separated
// output lines are checked against each other at each stage. The outcome is read from both sides,
// since one side could believe in a result that the other does not share.
Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_SecurityPlugin)

using namespace quillo;
using test::kSlowMs;

namespace {


// The window signed in as the account's second device, its keys published and the first sync in.
bool signInReady(test::HomeHarness &h, const test::FakeHomeserver &hs)
{
    if (!h.active || !h.signIn(hs, "alice"))
        return false;
    // A helper that returns bool cannot use the QTRY macros, which leave the function with a plain
    // return on failure. Both conditions are needed: a finished first sync does not by itself say
    // that encryption is ready.
    return QTest::qWaitFor(
        [&] { return h.chat().ready() && h.chat().security().toMap().value("cryptoReady").toBool(); },
        kSlowMs);
}


} // namespace

class TestVerificationView : public QObject {
    Q_OBJECT
private slots:
    void windowAsksAndTheyMatch();
    void driverAsksAndTheyDoNotMatch();

private:
    // Shared by both scenarios, each with its own server and its own "alice"; the m1 and n1 file
    // names keep their drivers' data apart.
    QTemporaryDir m_dir;
};

void TestVerificationView::windowAsksAndTheyMatch()
{
    test::FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    const test::FakeAccount first = hs.createUser("alice");
    test::Cli one { m_dir.filePath("m1.tok"), m_dir.filePath("m1"), m_dir.filePath("m1.key") };
    QVERIFY(test::writeToken(one.tokenFile, hs.baseUrl(), first));
    // Getting the user's id back proves that the token file works before anything depends on the
    // driver.
    QCOMPARE(one.run({ "whoami" }).trimmed(), first.userId);

    test::HomeHarness a;
    QVERIFY(signInReady(a, hs));
    const QString windowDevice = a.chat().chatClient().getMyDeviceId().value_or(QString());
    QVERIFY(!windowDevice.isEmpty());

    test::CliProcess follow;
    QVERIFY(follow.start(one, "follow", { "--accept-verification", "--confirm-sas" }));
    // The driver must be listening before the window asks.
    QVERIFY2(follow.waitFor("READY\n"), qPrintable(follow.seen));

    // Called by name through the meta-object, which returns false if there is no such method to
    // call.
    QVERIFY(QMetaObject::invokeMethod(&a.chat(), "startSelfVerification"));
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("verificationModal"), kSlowMs);
    // The driver accepts by itself, so the waiting phase may be over already; its title is checked
    // only while it lasts.
    if (a.chat().verification().toMap().value("phase") != "sas") {
        QCOMPARE(a.text("verificationTitle"), QString("Waiting for your other device…"));
        QVERIFY(a.framesDrawn());
        QVERIFY(a.savePicture("verification-waiting"));
    }

    QVERIFY2(follow.waitFor("SAS\t"), qPrintable(follow.seen));
    // Each side names the other: the driver reports the window's device as the one asking, while
    // the dialog below shows the driver's device.
    QCOMPARE(follow.line("REQUEST\t"), "REQUEST\t" + first.userId + '\t' + windowDevice);
    QTRY_COMPARE_WITH_TIMEOUT(test::shownSas(a), follow.line("SAS\t"), kSlowMs);
    QCOMPARE(a.text("verificationTitle"), QString("Do these match?"));
    QCOMPARE(a.text("verificationText"),
        QString("Confirm the same emoji appear in the same order on both devices. If they differ, do not "
                "approve."));
    QCOMPARE(a.text("verificationDevice"), "Device: " + first.deviceId);
    QVERIFY(a.savePicture("verification-compare"));

    a.click("verificationMatch");
    QTRY_COMPARE_WITH_TIMEOUT(a.text("verificationTitle"), QString("Session verified"), kSlowMs);
    QCOMPARE(a.text("verificationText"),
        QString("This session is now trusted and your encrypted history has been restored."));
    QVERIFY(!a.shown("verificationDevice"));
    // The window's title tells only its own view; this line is the driver's word that it verified
    // the window's device.
    QVERIFY2(follow.waitFor("VERIFIED\t" + first.userId + '\t' + windowDevice), qPrintable(follow.seen));
    QVERIFY(a.savePicture("verification-done"));
    a.click("verificationDone");
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("verificationModal"), kSlowMs);
    // Closing the finished dialog also drops the verification itself, so nothing is left to show.
    QVERIFY(a.chat().verification().isNull());

    // Each side lists the other as verified.
    bool listed = false;
    QVariantList devices;
    // The list arrives later through the callback, so a flag marks its arrival; an empty list
    // could not be told from no answer yet.
    a.chat().chatClient().getDevices(matrix::Callback<QVariantList>(&a.window, [&](QVariantList d) {
        devices = d;
        listed = true;
    }));
    QTRY_VERIFY_WITH_TIMEOUT(listed, kSlowMs);
    // Stays false if the driver's device is missing from the list, so that fails as well as an
    // unverified one.
    bool firstVerified = false;
    for (const QVariant &d : devices)
        if (d.toMap().value("id") == first.deviceId)
            firstVerified = d.toMap().value("verified").toBool();
    QVERIFY(firstVerified);
    // The next command runs on the same token, data and key files, so the following process is
    // ended and waited for first.
    follow.process.kill();
    follow.process.waitForFinished();
    const QString rows = one.run({ "devices" });
    QString windowRow;
    // The tab after the id makes the match exact: device "AB" does not pick the row of "ABC".
    for (const QString &l : rows.split('\n'))
        if (l.startsWith("DEVICE\t" + windowDevice + '\t'))
            windowRow = l;
    // Fields count from 0, so in "DEVICE", id, a third field and the state, 3 is the state. If no
    // row was found the text is empty and the comparison fails.
    QCOMPARE(windowRow.section('\t', 3, 3), QString("verified"));
}

void TestVerificationView::driverAsksAndTheyDoNotMatch()
{
    test::FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    const test::FakeAccount first = hs.createUser("alice");
    test::Cli one { m_dir.filePath("n1.tok"), m_dir.filePath("n1"), m_dir.filePath("n1.key") };
    QVERIFY(test::writeToken(one.tokenFile, hs.baseUrl(), first));
    QCOMPARE(one.run({ "whoami" }).trimmed(), first.userId);

    test::HomeHarness a;
    QVERIFY(signInReady(a, hs));

    // The driver says yes; the window's "no" must still stop it on both sides.
    test::CliProcess ask;
    // The answer is put on standard input in advance, so the driver's consent never holds up the
    // exchange, and only the window's refusal can stop it.
    QVERIFY(ask.start(one, "verify-self", {}, "yes\n"));
    QTRY_VERIFY_WITH_TIMEOUT(a.shown("verificationApprove"), kSlowMs);
    QCOMPARE(a.text("verificationTitle"), QString("Verify this device?"));
    QCOMPARE(a.text("verificationText"),
        QString("Another session signed in to your account is asking to be verified from this device."));
    QCOMPARE(a.text("verificationDevice"), "Device: " + first.deviceId);
    QVERIFY(a.savePicture("verification-incoming"));

    a.click("verificationApprove");
    // The driver prints its emoji only after the window has approved, so this wait has to follow
    // the click.
    QVERIFY2(ask.waitFor("SAS\t"), qPrintable(ask.seen));
    QTRY_COMPARE_WITH_TIMEOUT(test::shownSas(a), ask.line("SAS\t"), kSlowMs);
    a.click("verificationMismatch");
    QTRY_COMPARE_WITH_TIMEOUT(a.text("verificationTitle"), QString("Verification cancelled"), kSlowMs);
    QCOMPARE(a.text("verificationText"),
        QString(
            "The emoji/numbers didn’t match — for safety it was stopped. Start over and compare carefully."));
    // The code is checked besides the wording, and the driver must report the same one below.
    QCOMPARE(a.chat().verification().toMap().value("cancelCode").toString(), QString("m.mismatched_sas"));
    QVERIFY(a.savePicture("verification-cancelled"));
    QVERIFY2(ask.waitFor("CANCELLED\t"), qPrintable(ask.seen));
    QCOMPARE(ask.line("CANCELLED\t"), QString("CANCELLED\tm.mismatched_sas"));
    // The driver had said yes, so this makes sure that its own consent was not enough to verify.
    QVERIFY(ask.line("VERIFIED\t").isEmpty());
    // Unlike the following driver, this one ends by itself once the verification is over, and its
    // exit code 1 tells scripts that it did not succeed.
    QVERIFY(ask.process.waitForFinished(kSlowMs));
    QCOMPARE(ask.process.exitCode(), 1);

    // The other cancellation codes read as the dialog words them.
    const QList<std::pair<QString, QString>> reasons {
        { "m.accepted",
            "You have this account open in more than one place, and another of your devices picked up the "
            "verification — finish it there. Nothing went wrong." },
        { "m.timeout",
            "It timed out waiting for the other device. Make sure both are open and online, then try "
            "again." },
        { "m.key_mismatch",
            "The keys didn’t line up. This usually means one device’s encryption state is stale — restore "
            "your "
            "recovery key on this device, then retry." },
        { "m.user", "It was cancelled on one of the devices." },
        { "m.user_error", "It was cancelled on one of the devices." },
        { "m.unexpected_message",
            "The two devices got out of step. Close this and start the verification again." },
        { "m.unknown_method", "The other device didn’t offer a compatible method. Update it and try again." },
        { "m.invalid_message", "Cancelled (m.invalid_message). You can try again any time." },
        { "", "No changes were made. You can try again any time." },
    };
    // The texts come from the dialog's own QML function, so they can be checked without staging a
    // cancellation for each code. Untyped QML functions take and return QVariant, hence the
    // wrapping of both.
    QQuickItem *modal = a.find("verificationModal");
    // The last rows cover the fallbacks: m.invalid_message has no wording of its own and is shown
    // in brackets, and an empty code gets a sentence without brackets.
    for (const auto &[code, expected] : reasons) {
        QVariant text;
        QVERIFY(QMetaObject::invokeMethod(
            modal, "cancelText", Q_RETURN_ARG(QVariant, text), Q_ARG(QVariant, QVariant(code))));
        QCOMPARE(text.toString(), expected);
    }

    // A click outside the dialog dismisses it.
    QTest::mouseClick(&a.window, Qt::LeftButton, {}, QPoint(8, 8));
    QTRY_VERIFY_WITH_TIMEOUT(!a.shown("verificationModal"), kSlowMs);
    QVERIFY(a.chat().verification().isNull());
}

QTEST_MAIN(TestVerificationView)
#include "tst_verification_view.moc"
