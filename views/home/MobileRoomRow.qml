import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// One room in the narrow home: a large picture, a dot while there is news, the name with its tags
// and the time of last activity, and, while previews are on, the preview line with the counts.
// A tap opens the room; a hold of 450 ms asks for its action sheet (the tap ending it is swallowed).
Rectangle {
    id: row

    required property var room
    // On the Favorites tab every row is a favourite: the glyph would say nothing.
    property bool favoritesTab: false
    signal held()

    // Today's time of day; the short weekday within a week; else day and short month.
    function activityText(ts) {
        if (!ts || !isFinite(ts) || ts <= 0)
            return ""
        const when = new Date(ts)
        const now = new Date()
        if (when.toDateString() === now.toDateString()) {
            const twelveHour = /a/i.test(Qt.locale().timeFormat(Locale.ShortFormat))
            return when.toLocaleTimeString(Qt.locale(), twelveHour ? "h:mm AP" : "H:mm")
        }
        if (Math.floor((now.getTime() - ts) / 86400000) < 7)
            return when.toLocaleDateString(Qt.locale(), "ddd")
        return when.toLocaleDateString(Qt.locale(), "d MMM")
    }

    // The second line's text when previews are on.
    function previewText() {
        if (room.preview)
            return room.preview
        if (room.isDirect || !(room.memberCount > 0))
            return qsTr("No messages yet")
        return room.memberCount === 1 ? qsTr("%1 member").arg(room.memberCount)
                                      : qsTr("%1 members").arg(room.memberCount)
    }

    readonly property bool active: Chat.activeRoomId === room.id
    readonly property bool mentioned: room.mentionHighlight > 0
    readonly property bool unread: room.unread > 0 || mentioned
    readonly property bool previews: Ui.showMessagePreviews

    objectName: "roomRow_" + room.id
    implicitHeight: 72
    color: active ? Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.18) : "transparent"

    TapHandler {
        longPressThreshold: 0.45
        onTapped: Chat.selectRoom(row.room.id)
        onLongPressed: row.held()
    }
    Accessible.role: Accessible.ListItem
    Accessible.name: room.name

    Component {
        id: counts
        CountBadge {
            objectName: "roomRowCount"
            mention: row.mentioned
            count: row.mentioned ? row.room.mentionHighlight : row.room.unread
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        Item {
            implicitWidth: 56
            implicitHeight: 56
            Avatar {
                visible: row.room.avatarUrl !== "" || row.room.isDirect
                anchors.fill: parent
                size: 56
                name: row.room.name
                seed: row.room.id
                src: row.room.avatarUrl
                presence: row.room.isDirect ? (Chat.presenceRevision, Chat.presenceOf(row.room.dmUserId)) : ""
            }
            Rectangle {
                visible: row.room.avatarUrl === "" && !row.room.isDirect
                anchors.fill: parent
                radius: 28
                color: Looks.elevated
                Text {
                    anchors.centerIn: parent
                    text: "#"
                    color: Looks.inkMuted
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                }
            }
            Rectangle {
                objectName: "roomRowDot"
                visible: row.unread
                anchors.right: parent.right
                anchors.top: parent.top
                width: 12
                height: 12
                radius: 6
                border.width: 2
                border.color: Looks.sidebar
                color: row.mentioned ? Looks.mention : Looks.accent
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                PlainLabel {
                    objectName: "roomRowName"
                    Layout.fillWidth: true
                    text: row.room.name
                    font.pixelSize: 15
                    font.weight: row.unread ? Font.Bold : Font.Normal
                }
                Rectangle {
                    visible: row.room.dmPartnerPending
                    implicitWidth: invited.implicitWidth + 10
                    implicitHeight: invited.implicitHeight + 4
                    radius: height / 2
                    color: Looks.elevated
                    Text {
                        id: invited
                        anchors.centerIn: parent
                        text: qsTr("Invited")
                        color: Looks.inkMuted
                        font.pixelSize: 10
                    }
                }
                FavIcon {
                    visible: row.room.isFavourite && !row.favoritesTab
                    filled: true
                }
                PlainLabel {
                    visible: row.room.external !== ""
                    text: row.room.external
                    color: Looks.inkMuted
                    font.pixelSize: 11
                }
                Text {
                    visible: (Chat.listRevision, Chat.gameTurnRooms.indexOf(row.room.id) >= 0)
                    text: "♟️"
                }
                PlainLabel {
                    objectName: "roomRowTime"
                    visible: text !== ""
                    text: row.activityText(row.room.lastTs)
                    color: Looks.inkMuted
                    font.pixelSize: 11
                }
                Loader {
                    active: !row.previews
                    sourceComponent: counts
                }
            }
            RowLayout {
                visible: row.previews
                Layout.fillWidth: true
                spacing: 6
                PlainLabel {
                    objectName: "roomRowPreview"
                    Layout.fillWidth: true
                    text: row.previews ? row.previewText() : ""
                    color: Looks.inkMuted
                    font.pixelSize: 13
                }
                Loader {
                    active: row.previews
                    sourceComponent: counts
                }
            }
        }
    }
}
