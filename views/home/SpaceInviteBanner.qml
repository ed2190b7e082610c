import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// Shown while the active space is one the user is only invited to.
Rectangle {
    id: banner

    property string name: ""
    readonly property var space: Chat.activeSpace

    objectName: "spaceInviteBanner"
    implicitHeight: column.implicitHeight + 20
    radius: Looks.radiusMedium
    color: Looks.elevated

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
        PlainLabel {
            Layout.fillWidth: true
            text: qsTr("🌿 Join the %1 branch").arg(banner.name)
            font.weight: Font.DemiBold
        }
        PlainLabel {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            maximumLineCount: 4
            color: Looks.inkMuted
            font.pixelSize: 12
            text: banner.space && banner.space.topic !== ""
                  ? "“" + banner.space.topic + "”"
                  : qsTr("A branch groups related conversations — join to see %1's conversations on your Message Tree.").arg(banner.name)
        }
        RowLayout {
            FrameButton {
                primary: true
                text: qsTr("Join branch")
                onClicked: Chat.acceptSpaceInvite(Chat.activeSpaceId)
            }
            FrameButton {
                text: qsTr("Decline")
                onClicked: Chat.declineSpaceInvite(Chat.activeSpaceId)
            }
        }
    }
}
