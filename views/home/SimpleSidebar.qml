import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The simple skin's sidebar: Home and the quick links, the branches as groups that unfold in
// place (without changing the active space), then the branchless conversations.
Rectangle {
    id: sidebar

    property bool showAll: false
    property string expandedId: ""
    signal arrangeRequested()

    objectName: "simpleSidebar"
    color: Looks.sidebar

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 2

        Flickable {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, sidebar.height * 0.55)
            contentHeight: top.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: top
                width: parent.width - 12
                x: 6
                spacing: 2
                HomeRow { objectName: "homeRow"; Layout.fillWidth: true; onPressed: Chat.setActiveSpace("home") }
                QuickLink { Layout.fillWidth: true; which: "threads"; count: Chat.branchThreadUnread }
                QuickLink { Layout.fillWidth: true; which: "mentions"; count: Chat.mentionCount }

                RowLayout {
                    visible: Chat.spaces.count > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    Text {
                        Layout.fillWidth: true
                        leftPadding: 6
                        text: Looks.labelUppercase ? qsTr("Branches").toUpperCase() : qsTr("Branches")
                        color: Looks.inkMuted
                        font.pixelSize: Looks.labelPixelSize
                        font.weight: Font.DemiBold
                    }
                    IconButton { glyph: "+"; tip: qsTr("Create a branch"); onClicked: Ui.openCreate("branch") }
                }
                Repeater {
                    model: Chat.spacesByNeed
                    delegate: ColumnLayout {
                        id: group
                        required property int index
                        required property string spaceId
                        required property string name
                        required property string avatarUrl
                        required property bool pendingInvite
                        required property bool canManage
                        required property int mentions
                        required property bool unread
                        readonly property bool expanded: sidebar.expandedId === spaceId
                        readonly property var channels: expanded ? (Chat.listRevision, Chat.channelsInSpace(spaceId)) : []
                        readonly property int more: expanded ? (Chat.listRevision, Chat.spaceMoreCount(spaceId)) : 0
                        Layout.fillWidth: true
                        visible: sidebar.showAll || index < 10
                        spacing: 1
                        SpaceRowItem {
                            Layout.fillWidth: true
                            spaceId: group.spaceId
                            name: group.name
                            avatarUrl: group.avatarUrl
                            pendingInvite: group.pendingInvite
                            mentions: group.mentions
                            unread: group.unread
                            showArrow: true
                            expanded: group.expanded
                            showBadge: !group.expanded
                            onPressed: sidebar.expandedId = group.expanded ? "" : group.spaceId
                            onManage: { Chat.setActiveSpace(group.spaceId); Ui.openSpaceSettings() }
                        }
                        Repeater {
                            model: group.channels
                            delegate: SimpleChannelRow {
                                required property var modelData
                                Layout.fillWidth: true
                                Layout.leftMargin: 26
                                room: modelData
                            }
                        }
                        Text {
                            visible: group.expanded && group.channels.length === 0 && !group.canManage
                            Layout.leftMargin: 32
                            text: qsTr("No conversations yet.")
                            color: Looks.inkMuted
                            font.pixelSize: 12
                        }
                        AbstractButton {
                            visible: group.expanded && group.more > 0
                            Layout.leftMargin: 26
                            implicitHeight: 26
                            onClicked: Ui.openJoinSpace(group.spaceId)
                            contentItem: Text {
                                leftPadding: 6
                                text: "+ " + qsTr("Browse %1 more ").arg(group.more) + (group.more === 1 ? qsTr("channel") : qsTr("channels"))
                                color: Looks.accent
                                font.pixelSize: 12
                            }
                        }
                        AbstractButton {
                            visible: group.expanded && group.canManage
                            Layout.leftMargin: 26
                            implicitHeight: 26
                            onClicked: { Chat.setActiveSpace(group.spaceId); sidebar.expandedId = group.spaceId; Ui.openCreate("conversation") }
                            contentItem: Text { leftPadding: 6; text: "+ " + qsTr("Add a conversation"); color: Looks.accent; font.pixelSize: 12 }
                        }
                    }
                }
                AbstractButton {
                    visible: Chat.spacesByNeed.count > 10
                    implicitHeight: 26
                    onClicked: sidebar.showAll = !sidebar.showAll
                    contentItem: Text {
                        leftPadding: 8
                        text: sidebar.showAll ? qsTr("Show less") : qsTr("Show all %1 branches").arg(Chat.spacesByNeed.count)
                        color: Looks.accent
                        font.pixelSize: 12
                    }
                }
                // Branches the user is in through some of their channels without having joined.
                Repeater {
                    model: Chat.ghostSpaces
                    delegate: ColumnLayout {
                        id: ghost
                        required property var modelData
                        readonly property var meta: (Chat.listRevision, Chat.ghostMeta(modelData.spaceId))
                        readonly property int joinedCount: modelData.channels.length
                        readonly property int childCount: meta && meta.childCount > 0 ? meta.childCount : 0
                        objectName: "simpleGhost_" + modelData.spaceId
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        spacing: 1
                        RowLayout {
                            Layout.leftMargin: 6
                            PlainLabel { text: ghost.modelData.name; font.weight: Font.DemiBold; font.pixelSize: 13 }
                            PlainLabel { text: qsTr("not joined"); color: Looks.inkMuted; font.pixelSize: 11 }
                        }
                        Repeater {
                            model: ghost.modelData.channels
                            delegate: SimpleChannelRow {
                                required property var modelData
                                Layout.fillWidth: true
                                Layout.leftMargin: 12
                                room: modelData
                            }
                        }
                        RowLayout {
                            Layout.leftMargin: 12
                            spacing: 0
                            PlainLabel {
                                objectName: "simpleGhostLine"
                                text: qsTr("You're in %1").arg(ghost.joinedCount)
                                      + (ghost.childCount > 0 ? qsTr(" of its %1").arg(ghost.childCount) : "")
                                      + ((ghost.childCount > 0 ? ghost.childCount : ghost.joinedCount) === 1
                                         ? qsTr(" channel") : qsTr(" channels"))
                                      + " · "
                                color: Looks.inkMuted
                                font.pixelSize: 12
                            }
                            AbstractButton {
                                objectName: "simpleGhostJoin"
                                implicitHeight: 22
                                onClicked: Ui.openJoinSpace(ghost.modelData.spaceId)
                                contentItem: Text { text: qsTr("Join branch"); color: Looks.accent; font.pixelSize: 12; verticalAlignment: Text.AlignVCenter }
                            }
                        }
                    }
                }
                FrameButton {
                    visible: Chat.spaces.count === 0
                    Layout.fillWidth: true
                    text: qsTr("🌿 Organize into branches")
                    onClicked: Ui.openCreate("branch")
                }
            }
        }

        RoomList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            simpleChannels: true
            onArrangeRequested: sidebar.arrangeRequested()
        }

        UserMenu {
            Layout.fillWidth: true
            visible: Auth.isAuthenticated
        }
    }
}
