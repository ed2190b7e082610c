import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// A channel inside a branch group of the simple sidebar: "#", the name, the count.
Rectangle {
    id: row

    required property var room

    objectName: "simpleChannel_" + room.id
    implicitHeight: 28
    radius: Looks.radiusSmall
    color: Chat.activeRoomId === room.id ? Looks.elevated : "transparent"
    TapHandler { onTapped: Chat.selectRoom(row.room.id) }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        Text { text: "#"; color: Looks.inkMuted }
        PlainLabel {
            Layout.fillWidth: true
            text: row.room.name
            font.pixelSize: 13
            font.weight: row.room.unread > 0 ? Font.Bold : Font.Normal
        }
        CountBadge {
            mention: row.room.mentionHighlight > 0
            count: row.room.mentionHighlight > 0 ? row.room.mentionHighlight : row.room.unread
            label: String(count)
        }
    }
}
