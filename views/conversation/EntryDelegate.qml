import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Conversation
import Quillo.Stores 1.0

// One entry of the message list: a day divider, the NEW marker, a run of locked messages, a
// join notice or a message row.
Item {
    id: entry

    required property int index
    required property string key
    required property string kind
    required property string label
    required property int count
    required property bool permanent
    required property bool showHeader
    required property var message
    required property string html
    required property string sizeText
    required property var previewUrls
    required property var segments
    property Item messageList: null

    objectName: "entry_" + key
    // A hovered row's toolbar reaches over the row above.
    z: loader.item && loader.item.hovered ? 1 : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    height: implicitHeight

    Loader {
        id: loader
        width: parent.width
        sourceComponent: entry.kind === "day" ? dayDivider
            : entry.kind === "newline" ? newMarker
            : entry.kind === "locked" ? lockedRun
            : entry.message.system ? joinNotice
            : messageRow
    }

    Component {
        id: dayDivider
        Item {
            implicitHeight: 36
            Rectangle { anchors.verticalCenter: parent.verticalCenter; x: 16; width: parent.width - 32; height: 1; color: Looks.divider }
            Rectangle {
                anchors.centerIn: parent
                width: dayText.implicitWidth + 20
                height: 22
                radius: 11
                color: Looks.app
                border.color: Looks.divider
                Text {
                    id: dayText
                    objectName: "dayLabel"
                    anchors.centerIn: parent
                    text: entry.label
                    color: Looks.inkMuted
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    Component {
        id: newMarker
        Item {
            objectName: "newMarker"
            implicitHeight: 20
            Accessible.name: qsTr("New messages below")
            Rectangle { anchors.verticalCenter: parent.verticalCenter; x: 16; width: parent.width - 32; height: 1; color: "#e5484d" }
            Rectangle {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 16
                radius: 8
                color: "#e5484d"
                Text { anchors.centerIn: parent; text: qsTr("NEW"); color: "white"; font.pixelSize: 10; font.weight: Font.Bold }
            }
        }
    }

    Component {
        id: lockedRun
        Column {
            objectName: "lockedRun"
            leftPadding: 64
            topPadding: 6
            bottomPadding: 6
            spacing: 4
            Text {
                objectName: "lockedRunText"
                text: entry.permanent
                    ? "🔒 " + (entry.count === 1 ? qsTr("An earlier message") : qsTr("%1 earlier messages").arg(entry.count))
                      + qsTr(" from before your key reset can't be recovered")
                    : "🔒 " + (entry.count === 1 ? qsTr("One earlier message is") : qsTr("%1 earlier messages are").arg(entry.count))
                      + qsTr(" locked")
                color: Looks.inkMuted
                font.pixelSize: 13
            }
            Text {
                visible: !entry.permanent
                text: qsTr("Sent before this device was set up. Restore your recovery key to unlock them.")
                color: Looks.inkMuted
                font.pixelSize: 12
            }
            TextButton {
                objectName: "lockedRunRestore"
                visible: !entry.permanent
                text: qsTr("Restore key")
                onClicked: Ui.openSecurity()
            }
        }
    }

    Component {
        id: joinNotice
        Item {
            implicitHeight: 24
            PlainText {
                objectName: "joinNotice"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                text: entry.message.body
                color: Looks.inkMuted
                font.pixelSize: 12
            }
        }
    }

    Component {
        id: messageRow
        MessageRow {
            message: entry.message
            html: entry.html
            sizeText: entry.sizeText
            previewUrls: entry.previewUrls
            segments: entry.segments
            showHeader: entry.showHeader
            messageList: entry.messageList
        }
    }
}
