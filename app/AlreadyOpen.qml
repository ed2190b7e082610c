import QtQuick
import QtQuick.Layouts
import Quillo.Stores 1.0

// Shown while another running instance of this user is in charge.
Rectangle {
    objectName: "alreadyOpen"
    color: Looks.app

    // Swallows clicks meant for the views underneath.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 14

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 64
            height: 64
            radius: Looks.radiusLarge
            color: Looks.accent
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Quillo")
            Text {
                anchors.centerIn: parent
                text: "Q"
                color: "#ffffff"
                font.pixelSize: 34
                font.weight: Font.Bold
            }
        }

        Text {
            Layout.fillWidth: true
            text: qsTr("Quillo is open in another tab")
            color: Looks.ink
            font.pixelSize: 22
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Text {
            Layout.fillWidth: true
            text: qsTr("To keep your calls and messages reliable, Quillo runs in just one tab at a time.")
            color: Looks.inkMuted
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        FrameButton {
            objectName: "useHere"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Use Quillo here")
            primary: true
            onClicked: InstanceGuard.useHere()
        }
    }
}
