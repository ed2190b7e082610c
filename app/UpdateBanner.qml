import QtQuick
import QtQuick.Layouts
import Quillo.Stores 1.0

// Offers a newer release; "✕" hides it until the next start.
Rectangle {
    objectName: "updateBanner"
    implicitHeight: row.implicitHeight + 12
    color: Looks.panel

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Looks.divider
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 8

        Text {
            objectName: "updateText"
            Layout.fillWidth: true
            text: Update.text
            textFormat: Text.PlainText
            color: Looks.ink
            font.pixelSize: 13
            elide: Text.ElideRight
        }

        FrameButton {
            objectName: "updateDownload"
            text: qsTr("Download")
            primary: true
            implicitHeight: 28
            onClicked: Update.download()
        }

        FrameButton {
            objectName: "updateDismiss"
            text: "✕"
            implicitHeight: 28
            Accessible.name: qsTr("Dismiss")
            onClicked: Update.dismiss()
        }
    }
}
