import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Settings
import Quillo.Stores 1.0

// One session of the account: platform, name, whether it is verified, when it was last active
// and its id; other sessions can be signed out.
Rectangle {
    id: row

    property var device: ({})
    property double now: Date.now()
    signal signOutRequested()

    objectName: "deviceRow_" + device.id
    implicitHeight: content.implicitHeight + 20
    radius: Looks.radiusSmall
    color: Looks.panel
    border.color: Looks.divider

    RowLayout {
        id: content
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 12

        Text {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 28
            horizontalAlignment: Text.AlignHCenter
            text: DeviceLabels.platformGlyph(row.device.platform)
            font.pixelSize: 22
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 8
                Text {
                    objectName: "deviceName"
                    text: row.device.name
                    textFormat: Text.PlainText
                    color: Looks.ink
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Text {
                    visible: !!row.device.isCurrent
                    text: qsTr("This device")
                    color: Looks.accent
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "deviceTrust"
                    text: row.device.verified ? qsTr("✓ Verified") : qsTr("⚠ Unverified")
                    color: row.device.verified ? Looks.accent : "#d97e00"
                    font.pixelSize: 11
                }
            }
            Text {
                objectName: "deviceLastActive"
                Layout.fillWidth: true
                text: (row.device.isCurrent ? DeviceLabels.platformLabel() + " · " : "")
                    + qsTr("Last active ") + DeviceLabels.lastActive(row.device.lastSeenTs, row.now)
                color: Looks.inkMuted
                font.pixelSize: 12
            }
            Text {
                objectName: "deviceId"
                Layout.fillWidth: true
                text: row.device.id
                textFormat: Text.PlainText
                color: Looks.inkMuted
                font.pixelSize: 11
                font.family: "monospace"
            }
        }
        FrameButton {
            objectName: "deviceSignOut"
            visible: !row.device.isCurrent
            danger: true
            text: qsTr("Sign out")
            onClicked: row.signOutRequested()
        }
    }
}
