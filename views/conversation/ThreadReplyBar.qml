import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Conversation
import Quillo.Stores 1.0

// Over the composer while a thread is open: what is typed goes into the thread. Stands in for
// the thread panel's own composer until that panel exists.
Rectangle {
    objectName: "threadReplyBar"
    implicitHeight: 36
    color: Looks.panel

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 8
        Text { text: "🧵"; font.pixelSize: 13 }
        Text {
            Layout.fillWidth: true
            text: qsTr("Replying in thread")
            color: Looks.ink
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        GlyphButton {
            objectName: "closeThread"
            glyph: "✕"
            tip: qsTr("Close thread")
            onClicked: Chat.closeThread()
        }
    }
}
