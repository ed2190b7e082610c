import QtQuick
import QtQuick.Layouts
import Quillo.Conversation
import Quillo.Stores 1.0

// Above the composer: one notice for each member of the open room whose security identity
// changed this session, with the way to verify them or to let it be.
ColumnLayout {
    id: notices

    objectName: "identityNotices"
    spacing: 6
    visible: Chat.identityNotices.length > 0

    Repeater {
        model: Chat.identityNotices
        delegate: Rectangle {
            required property var modelData

            objectName: "identityNotice"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            implicitHeight: content.implicitHeight + 20
            radius: Looks.radiusSmall
            color: Looks.panel
            border.color: "#d97e00"

            RowLayout {
                id: content
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 10

                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 22
                    implicitHeight: 22
                    radius: 11
                    color: "#d97e00"
                    Text { anchors.centerIn: parent; text: "!"; color: "white"; font.pixelSize: 13; font.weight: Font.Bold }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        objectName: "identityNoticeTitle"
                        Layout.fillWidth: true
                        text: modelData.name + qsTr("’s security identity changed.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Looks.ink
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr(" Usually this just means they reset their encryption or signed in on a new device. Rarely, it can mean someone is intercepting your messages — verify them to be sure. ")
                        wrapMode: Text.Wrap
                        color: Looks.inkMuted
                        font.pixelSize: 12
                    }
                    RowLayout {
                        spacing: 8
                        TextButton {
                            objectName: "identityNoticeVerify"
                            primary: true
                            pixelSize: 12
                            text: qsTr("Verify ") + modelData.name
                            onClicked: Chat.startUserVerification(modelData.userId)
                        }
                        TextButton {
                            objectName: "identityNoticeDismiss"
                            pixelSize: 12
                            text: qsTr("Dismiss")
                            onClicked: Chat.dismissIdentityNotice(modelData.userId)
                        }
                    }
                }
            }
        }
    }
}
