import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Security
import Quillo.Settings
import Quillo.Stores 1.0

// The "settings" route. Its sections arrive one by one; this far it holds "Devices &
// Encryption". The security dialogs live here too, so that its buttons have them at hand.
Rectangle {
    id: view

    property string routeName

    objectName: "settingsView"
    color: Looks.app

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Looks.app
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Looks.divider }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 12
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Settings")
                    color: Looks.ink
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                FrameButton {
                    objectName: "settingsClose"
                    text: "✕"
                    Accessible.name: qsTr("Close settings")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Close")
                    onClicked: Router.go("home")
                }
            }
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            contentHeight: devices.implicitHeight + 40
            DevicesSection {
                id: devices
                x: 24
                y: 20
                width: Math.min(scroller.availableWidth - 48, 720)
            }
        }
    }

    SecurityDialogs {}
}
