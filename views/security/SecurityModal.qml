import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The security dialog: set up or regenerate the recovery key, restore with it, or the status.
Item {
    id: modal

    property bool restoreRequested: false
    property bool regenerateRequested: false
    property string newCode: ""
    property string step: "form" // or "showkey"
    property bool busy: false
    property string error: ""
    property bool understood: false

    readonly property var security: Chat.security
    readonly property bool needsSetup: !!security && !!security.needsSetup
    readonly property bool needsRecovery: !!security && !!security.needsRecovery
    readonly property string mode: restoreRequested ? "restore"
        : (regenerateRequested || needsSetup) ? "setup"
        : needsRecovery ? "restore" : "status"
    readonly property bool regenerating: regenerateRequested && !needsSetup
    readonly property string title: mode === "restore" ? qsTr("Verify this device")
        : regenerating ? qsTr("Regenerate recovery key") : qsTr("Secure messaging")
    readonly property bool confirmMatches: newCode !== "" && confirmField.text.replace(/\s/g, "") === newCode.replace(/\s/g, "")

    objectName: "securityModal"
    anchors.fill: parent
    z: 55

    onStepChanged: Ui.setSecurityLocked(step === "showkey")
    Component.onDestruction: Ui.setSecurityLocked(false)

    function close() {
        Ui.setSecurityLocked(false)
        Ui.closeSecurity()
    }
    function requestRestore() { regenerateRequested = false; restoreRequested = true; error = "" }
    function requestRegenerate() { restoreRequested = false; regenerateRequested = true; error = "" }
    function setUp() {
        busy = true
        error = ""
        Chat.setupSecureBackup(passwordField.text, function(err, code) {
            busy = false
            if (err) {
                console.warn("[security] setup failed", err)
                const m = err.toLowerCase()
                if (m.indexOf("starting up") >= 0 || m.indexOf("reload") >= 0)
                    error = err
                else if (m.indexOf("password") >= 0 || m.indexOf("401") >= 0 || m.indexOf("403") >= 0 || m.indexOf("auth") >= 0)
                    error = qsTr("That password was rejected. Double-check it and try again.")
                else
                    error = qsTr("Could not set up: ") + err
                return
            }
            newCode = code || ""
            passwordField.text = ""
            step = "showkey"
        })
    }
    function unlock() {
        busy = true
        error = ""
        Chat.restoreWithRecoveryKey(recoveryField.text, function(err) {
            busy = false
            if (err) {
                error = qsTr("That recovery key didn't work. Double-check it and try again.")
                return
            }
            modal.close()
        })
    }

    Rectangle { anchors.fill: parent; color: "#000000"; opacity: 0.45 }
    MouseArea {
        anchors.fill: parent
        onPressed: if (modal.step !== "showkey") modal.close()
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(480, modal.width - 32)
        height: body.implicitHeight + 48
        radius: Looks.radiusLarge
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: body
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12

            Text {
                objectName: "securityTitle"
                Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                text: modal.title
                color: Looks.overlay.ink
                font.pixelSize: 18
                font.weight: Font.Bold
            }

            // --- set up or regenerate: the form
            ColumnLayout {
                visible: modal.mode === "setup" && modal.step === "form"
                Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    wrapMode: Text.Wrap
                    textFormat: Text.StyledText
                    color: Looks.overlay.inkMuted
                    font.pixelSize: 13
                    text: modal.regenerating
                        ? qsTr("This generates a <b>brand-new recovery key</b> and replaces the old one — use it if your current key may have been exposed.")
                        : qsTr("Your messages are <b>already end-to-end encrypted</b>. Optionally create a recovery key so you can restore them if you lose this device or sign in somewhere new. You don't need this to send or read messages.")
                }
                Text {
                    visible: modal.regenerating
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    wrapMode: Text.Wrap
                    textFormat: Text.StyledText
                    color: Looks.mention
                    linkColor: Looks.accent
                    font.pixelSize: 13
                    text: qsTr("Your current recovery key stops working the moment you confirm, and encrypted messages this device can't already read may become <b>permanently unrecoverable</b>. Save the new key on the next screen. If you just can't see old history, <a href=\"restore\">restore your key</a> instead — that gets it back.")
                    onLinkActivated: modal.requestRestore()
                }
                RowLayout {
                    visible: modal.regenerating
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    CheckBox {
                        objectName: "securityUnderstand"
                        checked: modal.understood
                        onToggled: modal.understood = checked
                    }
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        textFormat: Text.StyledText
                        color: Looks.overlay.ink
                        font.pixelSize: 13
                        text: qsTr("I understand resetting <b>permanently deletes</b> any encrypted history I can't already read here.")
                    }
                }
                AuthField {
                    id: passwordField
                    objectName: "securityPassword"
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    palette: Looks.overlay
                    label: qsTr("Your password")
                    secret: true
                    onAccepted: if (setupButton.enabled) modal.setUp()
                }
            }

            // --- the new key, until it is confirmed
            ColumnLayout {
                visible: modal.step === "showkey"
                Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    wrapMode: Text.Wrap
                    textFormat: Text.StyledText
                    color: Looks.overlay.ink
                    font.pixelSize: 13
                    text: modal.regenerating
                        ? qsTr("Done — here's your <b>new recovery key</b>. Your old key no longer works. Save this somewhere safe (e.g. a password manager) and delete the old one.")
                        : qsTr("Save your <b>recovery key</b> somewhere safe (e.g. a password manager). It's the only way to recover encrypted messages if you lose this device.")
                }
                Text {
                    objectName: "securityNewCode"
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    wrapMode: Text.Wrap
                    text: modal.newCode
                    color: Looks.overlay.ink
                    font.family: "monospace"
                    font.pixelSize: 15
                }
                TextEdit { id: clip; visible: false }
                FrameButton {
                    surface: Looks.overlay
                    text: qsTr("Copy to clipboard")
                    onClicked: { clip.text = modal.newCode; clip.selectAll(); clip.copy(); clip.text = "" }
                }
                AuthField {
                    id: confirmField
                    objectName: "securityConfirm"
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    palette: Looks.overlay
                    label: qsTr("Save it first, then paste it back here to confirm")
                    hint: qsTr("This is the only way to recover your messages later. You can't leave this screen until it matches.")
                    placeholder: qsTr("Paste your recovery key")
                    onAccepted: if (modal.confirmMatches) modal.close()
                }
                Text {
                    objectName: "securityConfirmState"
                    visible: confirmField.text !== ""
                    text: modal.confirmMatches ? qsTr("✓ Matches — you're good to go.") : qsTr("Doesn't match yet — paste the exact key above.")
                    color: modal.confirmMatches ? Looks.accent : Looks.mention
                    font.pixelSize: 13
                }
            }

            // --- restore
            ColumnLayout {
                visible: modal.mode === "restore" && modal.step === "form"
                Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    wrapMode: Text.Wrap
                    color: Looks.overlay.inkMuted
                    font.pixelSize: 13
                    text: qsTr("Confirm it's really you so this device can read your encrypted messages. Easiest is to approve it from a device you're already signed into.")
                }
                SecurityChoice {
                    objectName: "securityVerifyOther"
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    large: true
                    title: qsTr("Verify with another device")
                    detail: qsTr("Approve from Element or another signed-in session — no key to type.")
                    onClicked: {
                        modal.close()
                        Chat.startSelfVerification(function(err) {
                            if (err)
                                console.warn("[security] verification did not start:", err)
                        })
                    }
                }
                Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("or"); color: Looks.overlay.inkMuted; font.pixelSize: 12 }
                AuthField {
                    id: recoveryField
                    objectName: "securityRecovery"
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    palette: Looks.overlay
                    label: qsTr("Recovery key or phrase")
                    placeholder: qsTr("EsTx XkRk …  — or your recovery phrase")
                    hint: qsTr("Paste the Security Key or type the Security Phrase you set up — either works, including the one from Element.")
                    onAccepted: if (unlockButton.enabled) modal.unlock()
                }
            }

            // --- status
            ColumnLayout {
                visible: modal.mode === "status" && modal.step === "form"
                Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                spacing: 8
                readonly property bool ready: !!modal.security && !!modal.security.cryptoReady
                Text {
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    wrapMode: Text.Wrap
                    color: Looks.overlay.ink
                    font.pixelSize: 13
                    text: parent.ready ? qsTr("Your messages are protected.")
                        : qsTr("Encryption is still starting up on this device, so security settings aren't available yet. Reloading usually fixes it.")
                }
                Repeater {
                    model: parent.ready ? [
                        { label: qsTr("Encryption keys set up"), on: true },
                        { label: qsTr("This device verified"), on: !!modal.security.thisDeviceVerified },
                        { label: qsTr("Key backup active"), on: !!modal.security.keyBackupActive } ] : []
                    delegate: Text {
                        required property var modelData
                        text: (modelData.on ? "✓ " : "• ") + modelData.label
                        color: Looks.overlay.ink
                        font.pixelSize: 13
                    }
                }
                SecurityChoice {
                    objectName: "securityRestoreEarlier"
                    visible: parent.ready
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    title: qsTr("Restore earlier messages")
                    detail: qsTr("Enter a recovery key to unlock history on this device.")
                    onClicked: modal.requestRestore()
                }
                SecurityChoice {
                    objectName: "securityRegenerate"
                    visible: parent.ready
                    Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                    title: qsTr("Regenerate recovery key")
                    detail: qsTr("Replace your key if it may have been exposed. The old one stops working.")
                    onClicked: modal.requestRegenerate()
                }
            }

            Text {
                objectName: "securityError"
                visible: modal.error !== ""
                Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                wrapMode: Text.Wrap
                text: modal.error
                color: Looks.mention
                font.pixelSize: 13
            }
            Text {
                objectName: "securityHaveKey"
                visible: modal.mode === "setup" && modal.step === "form"
                text: "<a href=\"restore\">" + qsTr("Already have a recovery key?") + "</a>"
                textFormat: Text.StyledText
                linkColor: Looks.accent
                font.pixelSize: 13
                onLinkActivated: modal.requestRestore()
            }

            RowLayout {
                Layout.fillWidth: true
                    Layout.maximumWidth: body.width
                spacing: 8
                Item { Layout.fillWidth: true }
                FrameButton {
                    objectName: "securityLater"
                    visible: modal.step === "form" && modal.mode !== "status"
                    surface: Looks.overlay
                    text: qsTr("Later")
                    onClicked: modal.close()
                }
                FrameButton {
                    id: setupButton
                    objectName: "securitySetUp"
                    visible: modal.mode === "setup" && modal.step === "form"
                    primary: true
                    enabled: !modal.busy && passwordField.text !== "" && (!modal.regenerating || modal.understood)
                    text: modal.busy ? (modal.regenerating ? qsTr("Regenerating…") : qsTr("Setting up…"))
                        : (modal.regenerating ? qsTr("Regenerate key") : qsTr("Set up"))
                    onClicked: modal.setUp()
                }
                FrameButton {
                    id: unlockButton
                    objectName: "securityUnlock"
                    visible: modal.mode === "restore" && modal.step === "form"
                    primary: true
                    enabled: !modal.busy && recoveryField.text.trim() !== ""
                    text: modal.busy ? qsTr("Unlocking…") : qsTr("Unlock")
                    onClicked: modal.unlock()
                }
                FrameButton {
                    objectName: "securitySaved"
                    visible: modal.step === "showkey"
                    primary: true
                    enabled: modal.confirmMatches
                    text: qsTr("I've saved it")
                    onClicked: modal.close()
                }
                FrameButton {
                    objectName: "securityReload"
                    visible: modal.mode === "status" && modal.step === "form" && !(modal.security && modal.security.cryptoReady)
                    primary: true
                    text: qsTr("Reload")
                    onClicked: { modal.close(); Ui.reload() }
                }
                FrameButton {
                    objectName: "securityClose"
                    visible: modal.mode === "status" && modal.step === "form"
                    surface: Looks.overlay
                    text: qsTr("Close")
                    onClicked: modal.close()
                }
            }
            SecurityChoice {
                objectName: "securityLostKey"
                visible: modal.mode === "restore" && modal.step === "form"
                Layout.fillWidth: true
                Layout.maximumWidth: body.width
                title: qsTr("Lost your recovery key?")
                detail: qsTr("Reset encryption with your password and get a new key. Older encrypted messages may be lost.")
                onClicked: modal.requestRegenerate()
            }
        }
    }
}
