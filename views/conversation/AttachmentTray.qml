import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The file waiting in the composer: a preview of a picture (a file glyph otherwise), its name,
// the hint, and a remove button; while it goes up, "Sending…"; after a failure, the reason.
Rectangle {
    id: tray

    // A local file address.
    property url file
    property bool sending: false
    property string error: ""
    readonly property string name: decodeURIComponent(file.toString().split("/").pop())
    readonly property bool isImage: /\.(png|jpe?g|gif|webp|bmp)$/i.test(name)
    signal removed()

    objectName: "attachmentTray"
    implicitHeight: 64
    radius: Looks.radiusSmall
    color: Looks.elevated
    border.color: error !== "" ? "#e5484d" : Looks.divider

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 10
        Item {
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            Image {
                id: preview
                objectName: "attachmentPreview"
                anchors.fill: parent
                visible: tray.isImage && status === Image.Ready
                source: tray.isImage ? tray.file : ""
                sourceSize: Qt.size(96, 96)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Text {
                anchors.centerIn: parent
                visible: !preview.visible
                text: "📄"
                font.pixelSize: 26
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PlainText {
                objectName: "attachmentName"
                Layout.fillWidth: true
                text: tray.name
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "attachmentHint"
                Layout.fillWidth: true
                text: tray.error !== "" ? tray.error
                    : tray.sending ? qsTr("Sending…") : qsTr("Add a caption (optional), then send")
                color: tray.error !== "" ? "#e5484d" : Looks.inkMuted
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }
        GlyphButton {
            objectName: "removeAttachment"
            glyph: "✕"
            tip: qsTr("Remove")
            enabled: !tray.sending
            onClicked: tray.removed()
        }
    }
}
