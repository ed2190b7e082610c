import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// A channel of the active space that can still be joined.
Item {
    id: row

    required property var child
    property bool joining: false

    objectName: "discover_" + child.id
    implicitHeight: 40

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 6
        spacing: 6
        Text { text: "#"; color: Looks.inkMuted; font.pixelSize: 14 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            RowLayout {
                spacing: 6
                PlainLabel { Layout.maximumWidth: 150; text: row.child.name }
                Text { visible: row.child.suggested; text: qsTr("suggested"); color: Looks.accent; font.pixelSize: 10 }
            }
            Text { text: qsTr("%1 members").arg(row.child.memberCount); color: Looks.inkMuted; font.pixelSize: 11 }
        }
        FrameButton {
            objectName: "joinDiscovered"
            implicitHeight: 26
            enabled: !row.joining
            text: row.joining ? qsTr("Joining…") : qsTr("Join")
            onClicked: {
                row.joining = true
                Chat.joinSpaceChannel(row.child.id, function(error) {
                    row.joining = false
                    if (error)
                        Ui.showAlert(qsTr("Couldn’t join: %1").arg(error))
                })
            }
        }
    }
}
