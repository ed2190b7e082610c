// Secure backup in the window, against the fake homeserver: a first sign-in sets it up and shows
// the recovery code card; the security dialog shows the status; a second device of the same
// user asks the first to verify it by itself, shows the old message locked with the way to the
// restore, refuses a wrong code with the dialog's text and, with the right one, reads encrypted
// history from before it existed in place; asking the first device instead can be given up.
#include "HomeHarness.h"
#include "client/ChatClient.h"
#include "matrix/Client.h"
#include "matrix/crypto/RecoveryKey.h"
#include "matrix/rooms/Room.h"
#include "views/security/RecoveryFile.h"

#include <QJsonArray>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Quillo_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillo_HomePlugin)
Q_IMPORT_QML_PLUGIN(Quillo_SecurityPlugin)

using namespace quillo;
using test::kSlowMs;

namespace {

// The first encrypted message of the room as the device reads it ("UTD" while it cannot).
QString firstMessage(test::HomeHarness &h, const QString &roomId)
{
    const matrix::Client *client = h.chat().chatClient().client();
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room)
        return "no room";
    for (const auto &e : room->timeline().events())
        if (e.encrypted)
            return e.decryptionFailure.isEmpty() ? e.content.value("body").toString() : "UTD";
    return "no message";
}

void setText(test::HomeHarness &h, const QString &field, const QString &text)
{
    QQuickItem *item = h.find(field);
    QVERIFY2(item, qPrintable(field));
    item->setProperty("text", text);
}

} // namespace

class TestSecurityView : public QObject {
    Q_OBJECT
private slots:
    void setUpThenRestoreOnSecondDevice();
    void recoveryCodeFile();
};

void TestSecurityView::setUpThenRestoreOnSecondDevice()
{
    test::FakeHomeserver hs;
    QVERIFY2(hs.start(), qPrintable(hs.errorString()));
    const test::FakeAccount alice = hs.createUser("alice");
    const QString roomId = hs.createRoom(alice,
        { { "preset", "private_chat" }, { "name", "secrets" },
            { "initial_state",
                QJsonArray { QJsonObject { { "type", "m.room.encryption" }, { "state_key", "" },
                    { "content", QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" } } } } } } });

    QString code;
    {
        test::HomeHarness a;
        QVERIFY(a.active);
        QVERIFY(a.signIn(hs, "alice", true));
        // The automatic set-up ends with the code over everything.
        QTRY_VERIFY_WITH_TIMEOUT(a.shown("recoveryCodeCard"), kSlowMs);
        code = a.text("recoveryCodeText");
        QVERIFY(matrix::crypto::decodeRecoveryKey(code).ok());
        QVERIFY(!a.find("recoveryCodeSaved")->isEnabled());
        a.click("recoveryCodeCopy");
        QTRY_COMPARE_WITH_TIMEOUT(a.text("recoveryCodeCopy"), QString("Copied ✓"), kSlowMs);
        QVERIFY(a.find("recoveryCodeSaved")->isEnabled());
        QVERIFY(a.savePicture("recovery-code-card"));
        // The label goes back; the button stays enabled.
        QTRY_COMPARE_WITH_TIMEOUT(a.text("recoveryCodeCopy"), QString("Copy"), kSlowMs);
        QVERIFY(a.find("recoveryCodeSaved")->isEnabled());
        a.click("recoveryCodeSaved");
        QTRY_VERIFY_WITH_TIMEOUT(!a.shown("recoveryCodeCard"), kSlowMs);

        // The dialog's status.
        a.ui().openSecurity();
        QTRY_VERIFY_WITH_TIMEOUT(a.shown("securityModal"), kSlowMs);
        QCOMPARE(a.text("securityTitle"), QString("Secure messaging"));
        QTRY_VERIFY_WITH_TIMEOUT(a.shown("securityRegenerate"), kSlowMs);
        QVERIFY(a.savePicture("security-status"));
        a.click("securityRegenerate");
        QTRY_COMPARE_WITH_TIMEOUT(a.text("securityTitle"), QString("Regenerate recovery key"), kSlowMs);
        QVERIFY(!a.find("securitySetUp")->isEnabled()); // no password, box unticked
        QVERIFY(a.savePicture("security-regenerate"));
        a.find("securityUnderstand")->setProperty("checked", true);
        QMetaObject::invokeMethod(a.find("securityUnderstand"), "toggled");
        setText(a, "securityPassword", test::FakeHomeserver::defaultPassword());
        QTRY_VERIFY_WITH_TIMEOUT(a.find("securitySetUp")->isEnabled(), kSlowMs);
        a.click("securitySetUp");
        QTRY_VERIFY_WITH_TIMEOUT(a.shown("securityNewCode"), kSlowMs);
        const QString fresh = a.text("securityNewCode");
        QVERIFY(fresh != code && matrix::crypto::decodeRecoveryKey(fresh).ok());
        // Until the new key is confirmed the dialog cannot be closed.
        QVERIFY(a.ui().securityLocked());
        a.ui().closeSecurity();
        QVERIFY(a.shown("securityModal"));
        QVERIFY(!a.find("securitySaved")->isEnabled());
        setText(a, "securityConfirm", QString(fresh).remove(' ').insert(8, "\n  "));
        QTRY_VERIFY_WITH_TIMEOUT(a.find("securitySaved")->isEnabled(), kSlowMs);
        QCOMPARE(a.text("securityConfirmState"), QString("✓ Matches — you're good to go."));
        QVERIFY(a.savePicture("security-new-key"));
        a.click("securitySaved");
        QTRY_VERIFY_WITH_TIMEOUT(!a.shown("securityModal"), kSlowMs);
        QVERIFY(!a.ui().securityLocked());
        code = fresh;

        // A message whose key goes to the backup, then this device goes away.
        a.chat().chatClient().client()->send(
            roomId, "m.room.message", { { "msgtype", "m.text" }, { "body", "before the second device" } });
        QTRY_VERIFY_WITH_TIMEOUT(hs.request("GET", "/_matrix/client/v3/room_keys/version", alice.accessToken)
                                     .body.value("count")
                                     .toInt()
                >= 1,
            kSlowMs);
    }

    test::HomeHarness b;
    QVERIFY(b.active);
    QVERIFY(b.signIn(hs, "alice", true));
    QTRY_COMPARE_WITH_TIMEOUT(firstMessage(b, roomId), QString("UTD"), kSlowMs);
    // An account that has secure backup gets no second set-up, and is offered the restore.
    QTRY_VERIFY_WITH_TIMEOUT(b.chat().security().toMap().value("needsRecovery").toBool(), kSlowMs);
    QVERIFY(!b.shown("recoveryCodeCard"));
    // The account has cross-signing and its first device is signed by it: this device asks
    // that one to verify it, by itself.
    QTRY_VERIFY_WITH_TIMEOUT(b.shown("verificationModal"), kSlowMs);
    QCOMPARE(b.text("verificationTitle"), QString("Waiting for your other device…"));
    QVERIFY(b.chat().verification().toMap().value("initiatedHere").toBool());
    b.click("verificationCancel");
    QTRY_VERIFY_WITH_TIMEOUT(!b.shown("verificationModal"), kSlowMs);
    // The conversation shows the message as locked, with the way to the restore.
    b.chat().selectRoom(roomId);
    QTRY_COMPARE_WITH_TIMEOUT(b.text("lockedRunText"), QString("🔒 One earlier message is locked"), kSlowMs);
    QVERIFY(b.savePicture("locked-run"));
    b.click("lockedRunRestore");
    QTRY_VERIFY_WITH_TIMEOUT(b.shown("securityModal"), kSlowMs);
    QCOMPARE(b.text("securityTitle"), QString("Verify this device"));
    QVERIFY(!b.find("securityUnlock")->isEnabled());

    // Asking the other device instead waits for it; "Cancel" gives up and closes.
    b.click("securityVerifyOther");
    QTRY_VERIFY_WITH_TIMEOUT(b.shown("verificationModal"), kSlowMs);
    QVERIFY(!b.shown("securityModal"));
    QCOMPARE(b.text("verificationTitle"), QString("Waiting for your other device…"));
    QVERIFY(b.chat().verification().toMap().value("initiatedHere").toBool());
    b.click("verificationCancel");
    QTRY_VERIFY_WITH_TIMEOUT(!b.shown("verificationModal"), kSlowMs);
    QVERIFY(b.chat().verification().isNull());
    // Unanswered for 20 s, it offers the recovery key, which leads back to this dialog.
    b.ui().openSecurity();
    QTRY_VERIFY_WITH_TIMEOUT(b.shown("securityVerifyOther"), kSlowMs);
    b.click("securityVerifyOther");
    QTRY_VERIFY_WITH_TIMEOUT(b.shown("verificationModal"), kSlowMs);
    QVERIFY(!b.shown("verificationUseKey"));
    QTRY_VERIFY_WITH_TIMEOUT(b.shown("verificationUseKey"), 3 * kSlowMs);
    QCOMPARE(b.text("verificationSlow"),
        QString(
            "No response yet. Make sure you approve it on your other device — or if it's signed out, unlock "
            "this session with your recovery key instead."));
    QVERIFY(b.savePicture("verification-no-response"));
    b.click("verificationUseKey");
    QTRY_VERIFY_WITH_TIMEOUT(b.shown("securityRecovery"), kSlowMs);
    QVERIFY(!b.shown("verificationModal"));
    QVERIFY(b.chat().verification().isNull());

    setText(b, "securityRecovery", matrix::crypto::encodeRecoveryKey(QByteArray(32, 'x')));
    QTRY_VERIFY_WITH_TIMEOUT(b.find("securityUnlock")->isEnabled(), kSlowMs);
    b.click("securityUnlock");
    QTRY_COMPARE_WITH_TIMEOUT(b.text("securityError"),
        QString("That recovery key didn't work. Double-check it and try again."), kSlowMs);
    QVERIFY(b.shown("securityModal"));
    QVERIFY(b.savePicture("security-restore-error"));

    setText(b, "securityRecovery", code);
    b.click("securityUnlock");
    QTRY_VERIFY_WITH_TIMEOUT(!b.shown("securityModal"), kSlowMs);
    QTRY_COMPARE_WITH_TIMEOUT(firstMessage(b, roomId), QString("before the second device"), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(!b.chat().security().toMap().value("needsRecovery").toBool(), kSlowMs);
    // The locked message decrypts in place: its run gives way to the message's own row.
    QTRY_VERIFY_WITH_TIMEOUT(!b.shown("lockedRun"), kSlowMs);
    const auto row = [&]() -> QQuickItem * {
        for (const client::MessageItem &m : b.chat().messageItems())
            if (m.body == "before the second device" && !m.locked)
                return b.find("messageRow_" + m.id);
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(row() && row()->isVisible(), kSlowMs);
    QVERIFY(b.savePicture("locked-run-restored"));
}

void TestSecurityView::recoveryCodeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(views::RecoveryFile::fileName());
    QCOMPARE(views::RecoveryFile::fileName(), QString("quillo-recovery-code.txt"));
    QVERIFY(views::RecoveryFile::save(QUrl::fromLocalFile(path), "EsTx 1234"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
        QByteArray("Quillo Chat recovery code\n\nEsTx 1234\n\nKeep this somewhere safe. You'll need it to "
                   "restore your "
                   "encrypted messages if you lose access to your devices."));
    QCOMPARE(
        file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
    QVERIFY(!views::RecoveryFile::save(QUrl("https://example.org/x.txt"), "EsTx 1234"));
    QVERIFY(!views::RecoveryFile::save(QUrl::fromLocalFile(path), QString()));
}

QTEST_MAIN(TestSecurityView)
#include "tst_security_view.moc"
