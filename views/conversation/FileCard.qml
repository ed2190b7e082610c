import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Conversation
import Quillo.Stores 1.0

// A file attachment: its name and size on a card that saves it (decrypted) to downloads.
AbstractButton {
    id: card

    property var attachment: null
    property string sizeText: ""

    objectName: "attachmentButton"
    implicitHeight: 48
    hoverEnabled: true
    Accessible.name: attachment ? attachment.name : ""
    onClicked: download.wanted = true
    background: Rectangle {
        radius: Looks.radiusMedium
        color: card.hovered ? Looks.elevated : Looks.panel
        border.color: Looks.divider
    }
    contentItem: RowLayout {
        spacing: 10
        Text {
            Layout.leftMargin: 10
            text: download.loading ? "⏳" : "📄"
            font.pixelSize: 20
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            PlainText {
                Layout.fillWidth: true
                text: card.attachment ? card.attachment.name : ""
                font.pixelSize: 13
            }
            Text {
                text: card.sizeText
                visible: text !== ""
                color: Looks.inkMuted
                font.pixelSize: 11
            }
        }
    }
    // Loaded once asked for; a failed load does nothing.
    AuthedMedia {
        id: download
        property bool wanted: false
        source: wanted && card.attachment ? card.attachment.url : ""
        encrypted: wanted && card.attachment && Object.keys(card.attachment.encrypted).length > 0
            ? card.attachment.encrypted : null
        // Once the load has settled: saved when it worked.
        function finish() {
            if (!wanted)
                return
            if (url !== "")
                Downloads.save(url, card.attachment.name)
            wanted = false
        }
        onUrlChanged: if (wanted && url !== "") Qt.callLater(finish)
        onLoadingChanged: if (wanted && !loading) Qt.callLater(finish)
    }
}
