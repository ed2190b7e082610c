import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// A start that never gets ready: the connection trouble screen with its ways out, and, once
// running, a banner when the connection has been gone for a while.
Item {
    id: recovery

    property bool slow: false
    property bool bannerShown: false
    property bool busy: false
    readonly property string server: (Auth.session && Auth.session.homeserver) || qsTr("your server")
    readonly property bool settled: Chat.ready || Chat.hasBeenReady
    readonly property bool troubled: !settled && (slow || Chat.startError !== "")

    objectName: "startupRecovery"
    anchors.fill: parent

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    Timer {
        interval: 15000
        running: true
        onTriggered: if (!recovery.settled) recovery.slow = true
    }
    // A brief drop shows nothing; 10 s without a connection shows the banner.
    Timer {
        id: bannerTimer
        interval: 10000
        onTriggered: recovery.bannerShown = true
    }
    Connections {
        target: Chat
        function onSyncStateChanged() {
            bannerTimer.stop()
            if (Chat.syncState === "ERROR" || Chat.syncState === "RECONNECTING") {
                if (recovery.settled)
                    bannerTimer.start()
            } else {
                recovery.bannerShown = false
            }
        }
    }

    Rectangle {
        objectName: "reconnectingBanner"
        visible: recovery.bannerShown && !recovery.troubled
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 24
        width: bannerText.implicitWidth + 32
        height: 34
        radius: height / 2
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider
        Text {
            id: bannerText
            objectName: "reconnectingBannerText"
            anchors.centerIn: parent
            text: qsTr("Can’t reach ") + recovery.server + qsTr(" — reconnecting…")
            color: Looks.overlay.ink
            font.pixelSize: 13
        }
    }

    Rectangle {
        objectName: "connectionTrouble"
        visible: recovery.troubled
        anchors.fill: parent
        color: Looks.app
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(460, recovery.width - 48)
            spacing: 14

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 56
                height: 56
                radius: Looks.radiusLarge
                color: Looks.accent
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Quillo")
                Text {
                    anchors.centerIn: parent
                    text: "Q"
                    color: "#ffffff"
                    font.pixelSize: 30
                    font.weight: Font.Bold
                }
            }
            Text {
                objectName: "connectionTroubleHeading"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Having trouble reaching your server")
                color: Looks.ink
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Text {
                objectName: "connectionTroubleText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                text: recovery.escaped(qsTr("We can’t connect to ") + recovery.server
                        + qsTr(". You might be offline, or the server may have moved. "))
                    + "<b>" + qsTr("Your messages are safe.") + "</b>"
                    + recovery.escaped(qsTr(" We’ll keep trying in the background."))
                color: Looks.inkMuted
                font.pixelSize: 14
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                FrameButton {
                    objectName: "connectionRetry"
                    Layout.fillWidth: true
                    primary: true
                    enabled: !recovery.busy
                    text: qsTr("Retry")
                    onClicked: Ui.reload()
                }
                FrameButton {
                    objectName: "connectionSignInAgain"
                    Layout.fillWidth: true
                    enabled: !recovery.busy
                    text: qsTr("Sign in again / switch server")
                    onClicked: {
                        recovery.busy = true
                        Chat.signOutThisDevice(function() {
                            Auth.logout()
                            Router.go("login")
                            recovery.busy = false
                        })
                    }
                }
                FrameButton {
                    objectName: "connectionClearData"
                    Layout.fillWidth: true
                    enabled: !recovery.busy
                    danger: true
                    text: qsTr("Clear data & start fresh…")
                    onClicked: Ui.showConfirm(
                        qsTr("This clears ALL local data on this device — session, cached messages, and encryption keys — and signs you out. You'll need your recovery key to unlock message history after signing back in. Nothing on the server is deleted. Only use this if Retry keeps failing."),
                        { title: qsTr("Clear data & start fresh"), confirmLabel: qsTr("Clear & sign out"), danger: true },
                        function(ok) {
                            if (!ok)
                                return
                            recovery.busy = true
                            Chat.wipeLocalData(function() {
                                Auth.logout()
                                Ui.reload()
                            })
                        })
                }
            }
            Text {
                objectName: "connectionStartError"
                visible: Chat.startError !== ""
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Chat.startError
                color: Looks.mention
                font.pixelSize: 13
            }
        }
    }
}
