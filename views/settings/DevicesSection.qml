import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Settings
import Quillo.Stores 1.0

// Settings' "Devices & Encryption": the account's security status with the way into the
// security dialog, and the account's sessions, each of which can be signed out.
ColumnLayout {
    id: section

    readonly property var security: Chat.security
    readonly property var devices: Chat.devices
    readonly property int otherCount: devices.filter(function(d) { return !d.isCurrent }).length
    // Bumped each minute, so that "Last active" labels keep up.
    property double now: Date.now()

    objectName: "devicesSection"
    spacing: 14

    // Opened before the account's first sync (the settings route at start), the list is read
    // again once the client is ready.
    property bool listedWhenReady: false

    Component.onCompleted: {
        listedWhenReady = Chat.hasBeenReady
        Chat.refreshSecurity()
        Chat.refreshDevices()
    }
    Connections {
        target: Chat
        function onReadyChanged() {
            if (!Chat.hasBeenReady || section.listedWhenReady)
                return
            section.listedWhenReady = true
            Chat.refreshSecurity()
            Chat.refreshDevices()
        }
    }
    Timer { interval: 60000; repeat: true; running: true; onTriggered: section.now = Date.now() }

    function flag(name) { return !!section.security && !!section.security[name] }

    function signOutOthers() {
        const n = otherCount
        Ui.showPrompt(qsTr("Sign out all %1 other session").arg(n) + (n === 1 ? "" : "s")
                + qsTr("? Enter your password to confirm. This device stays signed in."),
            { title: qsTr("Sign out other sessions"), confirmLabel: qsTr("Sign out %1").arg(n), password: true },
            function(password) {
                if (!password)
                    return
                Chat.signOutOtherDevices(password, function(error, count) {
                    if (error)
                        Ui.showAlert(qsTr("Could not sign out the other sessions — check your password and try again."))
                    else
                        Ui.showAlert(count === 1 ? qsTr("Signed out %1 session.").arg(count)
                                                 : qsTr("Signed out %1 sessions.").arg(count))
                })
            })
    }
    function signOut(deviceId) {
        Ui.showPrompt(qsTr("Enter your password to sign out this session:"),
            { title: qsTr("Sign out session"), confirmLabel: qsTr("Sign out"), password: true },
            function(password) {
                if (!password)
                    return
                Chat.signOutDevice(deviceId, password, function(error) {
                    if (error)
                        Ui.showAlert(qsTr("Could not sign out that session."))
                })
            })
    }

    Text {
        text: qsTr("Devices & Encryption")
        color: Looks.ink
        font.pixelSize: 18
        font.weight: Font.Bold
    }

    Repeater {
        model: [
            { key: "crossSigningReady", label: qsTr(" Encryption keys set up ") },
            { key: "thisDeviceVerified", label: qsTr(" This device verified ") },
            { key: "keyBackupActive", label: qsTr(" Key backup active ") }
        ]
        delegate: Text {
            required property var modelData
            objectName: "securityLine_" + modelData.key
            text: (section.flag(modelData.key) ? "✓" : "•") + modelData.label
            color: section.flag(modelData.key) ? Looks.accent : Looks.inkMuted
            font.pixelSize: 13
        }
    }

    RowLayout {
        spacing: 8
        FrameButton {
            objectName: "devicesOpenSecurity"
            primary: section.flag("needsSetup") || section.flag("needsRecovery")
            text: section.flag("needsSetup") ? qsTr("Set up secure messaging")
                : section.flag("needsRecovery") ? qsTr("Verify this device") : qsTr("Manage")
            onClicked: Ui.openSecurity()
        }
        FrameButton {
            objectName: "devicesVerifyOther"
            visible: section.flag("needsRecovery")
            text: qsTr("Verify with another device")
            onClicked: Chat.startSelfVerification()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Text {
            Layout.fillWidth: true
            text: qsTr("Your sessions")
            color: Looks.ink
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        FrameButton {
            objectName: "signOutOthers"
            visible: section.otherCount > 0
            danger: true
            text: qsTr("Sign out all others (%1)").arg(section.otherCount)
            onClicked: section.signOutOthers()
        }
    }

    Repeater {
        model: section.devices
        delegate: DeviceRow {
            required property var modelData
            Layout.fillWidth: true
            device: modelData
            now: section.now
            onSignOutRequested: section.signOut(modelData.id)
        }
    }

    Text {
        objectName: "devicesHint"
        Layout.fillWidth: true
        text: section.devices.length > 0 ? qsTr(" Don't recognise a session? Sign it out, then change your password. ")
                                         : qsTr("No other sessions.")
        wrapMode: Text.Wrap
        color: Looks.inkMuted
        font.pixelSize: 12
    }
}
