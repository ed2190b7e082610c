import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// Asks for secure messaging to be set up, or for the history to be restored on this device.
Rectangle {
    id: strip

    property bool narrow: false
    property bool dismissed: false
    readonly property var security: Chat.security
    readonly property bool needsRecovery: !!security && !!security.needsRecovery
    readonly property bool needsSetup: !!security && !!security.needsSetup && !needsRecovery

    objectName: "securityStrip"
    visible: needsSetup || (needsRecovery && !dismissed)
    implicitHeight: visible ? 40 : 0
    color: Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.16)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 10
        spacing: 10
        Text { text: "🔒"; font.pixelSize: 14 }
        Text {
            objectName: "securityStripText"
            Layout.fillWidth: true
            elide: Text.ElideRight
            color: Looks.ink
            font.pixelSize: 13
            text: strip.needsRecovery
                  ? (strip.narrow ? qsTr("History locked") + qsTr(" on this device")
                                  : qsTr("Your message history is locked on this device.") + qsTr(" Restore your recovery key to unlock it — don’t reset."))
                  : (strip.narrow ? qsTr("Set up secure messaging") : qsTr("Set up secure messaging to protect your conversations."))
        }
        FrameButton {
            objectName: "securityStripAction"
            implicitHeight: 28
            primary: true
            text: strip.needsRecovery ? qsTr("Restore access") : qsTr("Set up")
            onClicked: Ui.openSecurity()
        }
        IconButton {
            objectName: "securityStripDismiss"
            visible: strip.needsRecovery
            glyph: "×"
            tip: qsTr("Dismiss for now")
            onClicked: strip.dismissed = true
        }
    }
}
