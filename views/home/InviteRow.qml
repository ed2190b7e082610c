import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// An invitation: incoming (accept or decline) or sent (waiting; cancel leaves the room).
Rectangle {
    id: row

    required property var room
    property bool sent: false
    property bool busy: false
    // The narrow home's invitations sheet says what kind of invitation it is.
    property bool narrow: false
    signal accepted()

    objectName: (sent ? "sentInvite_" : "invite_") + room.id
    implicitHeight: content.implicitHeight + 12
    radius: Looks.radiusSmall
    color: "transparent"

    function act(fn, accepting) {
        busy = true
        fn(room.id, function(error) {
            row.busy = false
            if (error)
                Ui.showAlert(qsTr("That didn’t work: %1").arg(error))
            else if (accepting)
                row.accepted()
        })
    }

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 8
        anchors.rightMargin: 6
        spacing: 8

        Avatar {
            Layout.alignment: Qt.AlignTop
            size: 40
            name: row.room.name
            seed: row.room.id
            src: row.room.avatarUrl
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PlainLabel {
                Layout.fillWidth: true
                text: (row.room.isDirect ? "" : "#") + row.room.name
                font.weight: Font.DemiBold
            }
            PlainLabel {
                text: row.sent ? (row.narrow ? qsTr("You invited · waiting to accept") : qsTr("You invited · waiting"))
                               : !row.narrow ? qsTr("Invited you")
                               : qsTr("Invited you · ") + (row.room.isDirect ? qsTr("message request") : qsTr("conversation invite"))
                color: Looks.inkMuted
                font.pixelSize: 12
            }
            PlainLabel {
                visible: !row.sent && text !== ""
                Layout.fillWidth: true
                text: row.room.topic
                color: Looks.inkMuted
                font.pixelSize: 12
                wrapMode: Text.Wrap
                maximumLineCount: 2
            }
            RowLayout {
                spacing: 6
                FrameButton {
                    objectName: "acceptInvite"
                    visible: !row.sent
                    primary: true
                    implicitHeight: 26
                    enabled: !row.busy
                    text: qsTr("Accept")
                    onClicked: row.act(Chat.acceptInvite, true)
                }
                FrameButton {
                    objectName: "declineInvite"
                    visible: !row.sent
                    implicitHeight: 26
                    enabled: !row.busy
                    text: qsTr("Decline")
                    onClicked: row.act(Chat.declineInvite)
                }
                FrameButton {
                    objectName: "cancelInvite"
                    visible: row.sent
                    implicitHeight: 26
                    enabled: !row.busy
                    text: qsTr("Cancel")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Cancel invite")
                    onClicked: row.act(Chat.leaveRoomById)
                }
            }
        }
    }
}
