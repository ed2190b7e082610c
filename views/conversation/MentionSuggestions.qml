import QtQuick
import QtQuick.Controls.Basic
import Quillo.App
import Quillo.Stores 1.0

// The suggestion list of the composer: people for "@", conversations for "#". The highlighted
// row moves with the arrow keys (wrapping); a press or Enter/Tab chooses.
Rectangle {
    id: list

    // {id, label, avatar} records; the list shows while there are any.
    property var items: []
    property string kind: "@"
    property int index: 0
    signal chosen(var item)

    function move(step) {
        if (items.length > 0)
            index = (index + step + items.length) % items.length
    }

    objectName: "mentionSuggestions"
    visible: items.length > 0
    width: 256
    height: Math.min(256, title.height + rows.contentHeight + 12)
    radius: Looks.radiusMedium
    color: Looks.overlay.panel
    border.color: Looks.overlay.divider
    onItemsChanged: if (index >= items.length) index = 0

    Text {
        id: title
        x: 10
        y: 6
        text: list.kind === "@" ? qsTr("People") : qsTr("Conversations")
        color: Looks.overlay.inkMuted
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
    ListView {
        id: rows
        anchors.top: title.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4
        clip: true
        model: list.items
        currentIndex: list.index
        delegate: Rectangle {
            id: row
            required property var modelData
            required property int index
            objectName: "suggestion_" + index
            width: rows.width
            height: 32
            radius: Looks.radiusSmall
            color: index === list.index ? Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.2) : "transparent"
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 6
                spacing: 8
                Avatar {
                    visible: list.kind === "@"
                    size: 24
                    name: row.modelData.label
                    seed: row.modelData.id
                    src: row.modelData.avatar || ""
                }
                Text {
                    visible: list.kind === "#"
                    width: 24
                    text: "#"
                    horizontalAlignment: Text.AlignHCenter
                    color: Looks.overlay.inkMuted
                    font.pixelSize: 16
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: rows.width - 50
                    text: row.modelData.label
                    color: Looks.overlay.ink
                    font.pixelSize: 13
                }
            }
            HoverHandler { onHoveredChanged: if (hovered) list.index = row.index }
            TapHandler { onTapped: list.chosen(row.modelData) }
        }
    }
}
