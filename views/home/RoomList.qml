import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Home
import Quillo.Stores 1.0

// The sectioned room list every skin uses: invitations, quick links, favourites,
// conversations, discoverable channels and direct messages, in the order the sidebar
// preferences give (at home) or the fixed order inside a space.
ListView {
    id: list

    property bool simpleChannels: false
    property string openMoveRoom: ""
    // The narrow home: its own invitations row, no quick links, rows held for their actions.
    property alias narrow: rows.narrow
    signal arrangeRequested()
    signal roomHeld(var room)

    objectName: "roomList"
    clip: true
    spacing: 1
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    readonly property bool inSpace: Chat.activeSpaceId !== "home" && !simpleChannels
    readonly property var moveTargets: inSpace ? [] : (Chat.listRevision, Chat.manageableSpaces())

    model: SidebarRows {
        id: rows
        chat: Chat
        simpleChannels: list.simpleChannels
    }

    delegate: Loader {
        id: cell
        required property string key
        required property string kind
        required property string section
        required property var room
        required property var child
        required property string text
        required property int count
        required property bool folded

        width: ListView.view.width
        sourceComponent: kind === "header" ? headerRow
                       : kind === "room" ? (list.narrow ? touchRoomRow : roomRow)
                       : kind === "invite" || kind === "sentInvite" ? inviteRow
                       : kind === "quick" ? quickRow
                       : kind === "everywhere" ? everywhereRow
                       : kind === "discover" ? discoverRow
                       : kind === "empty" ? emptyRow
                       : kind === "allDms" ? allDmsRow
                       : kind === "spaceInvite" ? spaceInviteRow : null

        Component {
            id: roomRow
            RoomRow {
                room: cell.room
                section: cell.section
                simple: list.simpleChannels
                moveTargets: cell.section === "convo" ? list.moveTargets : []
                moveOpen: list.openMoveRoom === cell.room.id
                onMoveToggled: list.openMoveRoom = list.openMoveRoom === cell.room.id ? "" : cell.room.id
            }
        }
        Component {
            id: touchRoomRow
            MobileRoomRow {
                room: cell.room
                onHeld: list.roomHeld(cell.room)
            }
        }
        Component {
            id: headerRow
            SectionHeader {
                sectionKey: cell.section
                folded: cell.folded
                simple: list.simpleChannels
                inSpace: list.inSpace
                anySpaces: rows.anySpaces
                onArrangeRequested: list.arrangeRequested()
            }
        }
        Component {
            id: inviteRow
            InviteRow { room: cell.room; sent: cell.kind === "sentInvite" }
        }
        Component {
            id: quickRow
            QuickLink { which: cell.text; count: cell.count }
        }
        Component {
            id: everywhereRow
            Item {
                objectName: "everywhereDivider"
                implicitHeight: 28
                Rectangle { anchors.verticalCenter: parent.verticalCenter; x: 8; width: parent.width - 16; height: 1; color: Looks.divider }
                Rectangle {
                    anchors.centerIn: parent
                    width: everywhere.implicitWidth + 12
                    height: everywhere.implicitHeight
                    color: Looks.sidebar
                    Text { id: everywhere; anchors.centerIn: parent; text: qsTr("everywhere"); color: Looks.inkMuted; font.pixelSize: 11 }
                }
            }
        }
        Component {
            id: discoverRow
            DiscoverRow { child: cell.child }
        }
        Component {
            id: emptyRow
            PlainLabel {
                objectName: "emptyNote_" + cell.section
                leftPadding: 12
                topPadding: 4
                bottomPadding: 4
                text: cell.text === "No conversations yet." ? qsTr("No conversations yet.") : qsTr("No direct messages yet.")
                color: Looks.inkMuted
                font.pixelSize: 13
            }
        }
        Component {
            id: allDmsRow
            AbstractButton {
                objectName: "allDmsLink"
                implicitHeight: 28
                contentItem: Text {
                    leftPadding: 12
                    text: qsTr("All DMs (%1) ›").arg(cell.count)
                    color: Looks.accent
                    font.pixelSize: 13
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: Chat.setActiveSpace("home")
            }
        }
        Component {
            id: spaceInviteRow
            SpaceInviteBanner { name: cell.text }
        }
    }
}
