import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The branchy skin's sidebar: Home and the branches (or the open branch's card), the room
// list and the account menu.
Rectangle {
    id: sidebar

    property bool showAll: false
    property bool switcherOpen: false
    signal arrangeRequested()

    readonly property var space: Chat.activeSpace
    readonly property bool atHome: Chat.activeSpaceId === "home"

    objectName: "branchySidebar"
    color: Looks.sidebar

    OverlayGuard {
        active: sidebar.switcherOpen
        onCloseRequested: sidebar.switcherOpen = false
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 4

        // At home: Home and the branches. (A plain column: its rows come and go with the
        // account, which the layouts of this Qt version do not take well.)
        Column {
            id: homeColumn
            visible: sidebar.atHome
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            spacing: 2
            HomeRow { objectName: "homeRow"; width: homeColumn.width; onPressed: Chat.setActiveSpace("home") }
            RowLayout {
                width: homeColumn.width
                Text {
                    Layout.fillWidth: true
                    leftPadding: 6
                    text: Looks.labelUppercase ? qsTr("Branches").toUpperCase() : qsTr("Branches")
                    color: Looks.inkMuted
                    font.pixelSize: Looks.labelPixelSize
                    font.letterSpacing: Looks.labelLetterSpacing
                    font.weight: Font.DemiBold
                }
                IconButton { objectName: "createBranch"; glyph: "+"; tip: qsTr("Create a branch"); onClicked: Ui.openCreate("branch") }
            }
            Repeater {
                model: Chat.spacesByNeed
                delegate: SpaceRowItem {
                    required property int index
                    required spaceId
                    required name
                    required avatarUrl
                    required pendingInvite
                    required mentions
                    required unread
                    width: homeColumn.width
                    visible: sidebar.showAll || index < 10
                    onPressed: Chat.setActiveSpace(spaceId)
                    onManage: { Chat.setActiveSpace(spaceId); Ui.openSpaceSettings() }
                }
            }
            AbstractButton {
                objectName: "showAllBranches"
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
            Repeater {
                model: Chat.ghostSpaces
                delegate: SpaceRowItem {
                    required property var modelData
                    width: homeColumn.width
                    spaceId: modelData.spaceId
                    name: modelData.name
                    avatarUrl: { const m = (Chat.listRevision, Chat.ghostMeta(modelData.spaceId)); return m ? m.avatarUrl : "" }
                    showBadge: false
                    gearGlyph: ""
                    ToolTip.text: qsTr("You're in %1 of its channels — join %2").arg(modelData.channels.length).arg(modelData.name)
                    onPressed: Ui.openJoinSpace(modelData.spaceId)
                    Text { anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter; text: qsTr("not joined"); color: Looks.inkMuted; font.pixelSize: 11 }
                }
            }
            Text {
                objectName: "noBranches"
                visible: Chat.spaces.count === 0
                leftPadding: 8
                text: qsTr("No branches yet — “+” to grow one.")
                color: Looks.inkMuted
                font.pixelSize: 12
            }
        }

        // In a branch: back home and the branch's card.
        ColumnLayout {
            visible: !sidebar.atHome
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            spacing: 6
            HomeRow {
                objectName: "allBranches"
                Layout.fillWidth: true
                label: qsTr("All branches")
                marked: false
                onPressed: Chat.setActiveSpace("home")
            }
            Rectangle {
                objectName: "branchCard"
                Layout.fillWidth: true
                implicitHeight: card.implicitHeight + 16
                radius: Looks.radiusMedium
                color: Looks.panel
                ColumnLayout {
                    id: card
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 4
                    RowLayout {
                        spacing: 8
                        Avatar {
                            size: 34
                            shape: "rounded"
                            name: sidebar.space ? sidebar.space.name : ""
                            seed: Chat.activeSpaceId
                            src: sidebar.space ? sidebar.space.avatarUrl : ""
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            AbstractButton {
                                objectName: "switchBranch"
                                Layout.fillWidth: true
                                implicitHeight: 22
                                onClicked: sidebar.switcherOpen = !sidebar.switcherOpen
                                ToolTip.visible: hovered
                                ToolTip.text: qsTr("Switch branch")
                                contentItem: PlainLabel {
                                    objectName: "branchName"
                                    text: (sidebar.space ? sidebar.space.name : "") + "  ▾"
                                    font.weight: Font.Bold
                                }
                            }
                            Text {
                                readonly property int n: (Chat.listRevision, Chat.channelsInSpace(Chat.activeSpaceId).length)
                                readonly property var m: sidebar.space ? sidebar.space.memberCount : null
                                text: (n === 1 ? qsTr("%1 conversation").arg(n) : qsTr("%1 conversations").arg(n))
                                      + (m === null || m === undefined ? "" : (m === 1 ? qsTr(" · %1 member").arg(m) : qsTr(" · %1 members").arg(m)))
                                color: Looks.inkMuted
                                font.pixelSize: 11
                            }
                        }
                        IconButton {
                            glyph: "⚙"
                            tip: qsTr("Manage branch — members & settings")
                            onClicked: Ui.openSpaceSettings()
                        }
                    }
                    PlainLabel {
                        visible: text !== ""
                        Layout.fillWidth: true
                        text: sidebar.space ? sidebar.space.topic : ""
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        color: Looks.inkMuted
                        font.pixelSize: 12
                    }
                }
            }
        }

        RoomList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            onArrangeRequested: sidebar.arrangeRequested()
        }

        UserMenu {
            Layout.fillWidth: true
            visible: Auth.isAuthenticated
        }
    }

    // The branch switcher under the card.
    Rectangle {
        objectName: "branchSwitcher"
        visible: sidebar.switcherOpen && !sidebar.atHome
        x: 10
        y: 110
        z: 10
        width: sidebar.width - 20
        height: Math.min(360, switcher.implicitHeight + 16)
        radius: Looks.radiusMedium
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider
        clip: true
        Column {
            id: switcher
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 2
            HomeRow {
                width: switcher.width
                label: qsTr("All branches")
                marked: false
                onPressed: { sidebar.switcherOpen = false; Chat.setActiveSpace("home") }
            }
            Repeater {
                model: Chat.spacesByNeed
                delegate: SpaceRowItem {
                    required spaceId
                    required name
                    required avatarUrl
                    required pendingInvite
                    required mentions
                    required unread
                    width: switcher.width
                    visible: spaceId !== Chat.activeSpaceId
                    gearGlyph: ""
                    onPressed: {
                        sidebar.switcherOpen = false
                        if (pendingInvite)
                            Ui.openJoinSpace(spaceId)
                        else
                            Chat.setActiveSpace(spaceId)
                    }
                }
            }
        }
    }
}
