import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// One favourite, conversation or direct message in the sidebar. Pressing selects the room; the
// controls at the right act on their own and never select it.
Rectangle {
    id: row

    required property var room
    property string section: "convo"
    property bool simple: false
    // Spaces the room may be moved into (at home, for conversations); empty hides the control.
    property var moveTargets: []
    property bool moveOpen: false
    signal moveToggled()

    readonly property bool active: Chat.activeRoomId === room.id
    readonly property bool isDm: section === "dm" || room.isDirect
    readonly property bool unread: room.unread > 0 || room.mentionHighlight > 0
    readonly property int avatarSize: simple && (section === "fav" || section === "dm") ? 26 : (simple ? 0 : 40)

    objectName: "roomRow_" + room.id
    implicitHeight: Math.max(avatarSize, 22) + (simple ? 8 : 12) + (moveOpen ? moveMenu.implicitHeight : 0)
    radius: Looks.radiusSmall
    color: active ? (Looks.flat ? Looks.elevated : Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.22))
                  : (hover.hovered ? Looks.elevated : "transparent")

    HoverHandler { id: hover }
    TapHandler {
        onTapped: Chat.selectRoom(row.room.id)
    }
    Accessible.role: Accessible.ListItem
    Accessible.name: room.name

    RowLayout {
        id: line
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 8
        anchors.rightMargin: 6
        height: Math.max(row.avatarSize, 22) + (row.simple ? 8 : 12)
        spacing: 8

        Text {
            visible: row.simple && row.section === "convo"
            text: "#"
            color: Looks.inkMuted
            font.pixelSize: 15
        }
        Avatar {
            visible: row.avatarSize > 0 && (row.room.avatarUrl !== "" || row.isDm)
            size: row.avatarSize
            name: row.room.name
            seed: row.room.id
            src: row.room.avatarUrl
            presence: row.isDm ? (Chat.presenceRevision, Chat.presenceOf(row.room.dmUserId)) : ""
        }
        Rectangle {
            visible: row.avatarSize > 0 && row.room.avatarUrl === "" && !row.isDm
            implicitWidth: row.avatarSize
            implicitHeight: row.avatarSize
            radius: row.avatarSize / 2
            color: Looks.elevated
            Text {
                anchors.centerIn: parent
                text: "#"
                color: Looks.inkMuted
                font.pixelSize: row.avatarSize * 0.45
                font.weight: Font.DemiBold
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            PlainLabel {
                objectName: "roomRowName"
                Layout.fillWidth: true
                text: row.room.name
                font.weight: row.unread ? Font.Bold : Font.Normal
                color: row.unread || row.active ? Looks.ink : Qt.darker(Looks.ink, Looks.dark ? 1.25 : 0.8)
            }
            PlainLabel {
                visible: row.section === "fav" && text !== ""
                Layout.fillWidth: true
                text: (Chat.listRevision, Chat.spaceNameOf(row.room.id))
                color: Looks.inkMuted
                opacity: 0.7
                font.pixelSize: 11
            }
        }
        PlainLabel {
            visible: row.isDm && row.room.external !== ""
            text: row.room.external
            color: Looks.inkMuted
            font.pixelSize: 11
            HoverHandler { id: extHover }
            ToolTip.visible: extHover.hovered
            ToolTip.text: qsTr("External — on %1").arg(row.room.external)
        }
        IconButton {
            objectName: "favToggle"
            glyph: ""
            tip: row.room.isFavourite ? qsTr("Remove from favorites") : qsTr("Add to favorites")
            visible: row.room.isFavourite || hover.hovered
            contentItem: FavIcon { filled: row.room.isFavourite; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
            onClicked: Chat.setRoomFavourite(row.room.id, !row.room.isFavourite)
        }
        IconButton {
            objectName: "moveToBranch"
            visible: row.section === "convo" && row.moveTargets.length > 0 && (hover.hovered || row.moveOpen)
            glyph: "↳"
            tip: qsTr("Move to a branch")
            onClicked: row.moveToggled()
        }
        Text {
            visible: (Chat.listRevision, Chat.gameTurnRooms.indexOf(row.room.id) >= 0)
            text: "♟️"
            HoverHandler { id: gameHover }
            ToolTip.visible: gameHover.hovered
            ToolTip.text: qsTr("Your move")
        }
        CountBadge {
            objectName: "roomRowCount"
            mention: row.room.mentionHighlight > 0
            count: row.room.mentionHighlight > 0 ? row.room.mentionHighlight : row.room.unread
        }
    }

    Column {
        id: moveMenu
        visible: row.moveOpen
        anchors.top: line.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 40
        spacing: 2
        PlainLabel {
            text: qsTr("Move to branch")
            color: Looks.inkMuted
            font.pixelSize: 11
        }
        Repeater {
            model: row.moveOpen ? row.moveTargets : []
            delegate: Rectangle {
                required property var modelData
                width: moveMenu.width - 8
                height: 28
                radius: Looks.radiusSmall
                color: targetHover.hovered ? Looks.elevated : "transparent"
                HoverHandler { id: targetHover }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 6
                    spacing: 6
                    Avatar { size: 20; name: modelData.name; seed: modelData.id; src: modelData.avatarUrl; shape: "rounded" }
                    PlainLabel { text: modelData.name; font.pixelSize: 13 }
                }
                TapHandler {
                    onTapped: {
                        row.moveToggled()
                        Chat.addChannelToSpace(modelData.id, row.room.id)
                    }
                }
            }
        }
    }
}
