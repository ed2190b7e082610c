import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// Over the signed-in views while the first sync is still coming, or while the automatic
// secure set-up runs.
Item {
    id: overlay

    readonly property bool wanted: Auth.isAuthenticated && (Chat.settingUp || (Chat.started && !Chat.ready && !Chat.hasBeenReady))

    objectName: "setupOverlay"
    anchors.fill: parent
    visible: opacity > 0
    opacity: wanted ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200 } }

    Rectangle { anchors.fill: parent; color: Looks.app }
    // Nothing behind is reachable; while fading out, clicks go through.
    MouseArea { anchors.fill: parent; enabled: overlay.wanted }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(420, overlay.width - 48)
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
            objectName: "setupOverlayHeadline"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: (Chat.settingUp ? qsTr("Setting up your secure account") : qsTr("Getting your workspace ready")) + "…"
            color: Looks.ink
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Text {
            objectName: "setupOverlayText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Chat.settingUp
                ? qsTr("Encrypting your messages and creating your recovery code. This only happens the first time you sign in.")
                : qsTr("Loading your conversations.")
            color: Looks.inkMuted
            font.pixelSize: 14
        }
    }
}
