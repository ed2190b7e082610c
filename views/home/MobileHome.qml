import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The tree skins' home list in the narrow layout: search and arrange, the strip of spaces,
// filter chips, and the rooms (in their sections with "All", else one filtered list).
Rectangle {
    id: home

    property string filter: "all"
    signal arrangeRequested()

    readonly property bool favoritesTab: Ui.mobileTab === "favorites"
    readonly property bool atHome: Chat.activeSpaceId === "home"
    readonly property var filtered: {
        void Chat.listRevision
        const out = []
        const rooms = home.favoritesTab ? Chat.favorites : (home.atHome ? null : Chat.channels)
        const list = rooms ? rooms : Chat.rooms
        for (let i = 0; i < list.count; ++i) {
            const r = list.get(i)
            if (r.pendingInvite)
                continue
            if (home.filter === "unread" && r.unread === 0 && r.mentionHighlight === 0)
                continue
            if (home.filter === "dms" && !r.isDirect)
                continue
            if (home.filter === "channels" && r.isDirect)
                continue
            out.push(r)
        }
        return out
    }

    readonly property int inviteTotal: Chat.invites.count + Chat.sentInvites.count + invitesSheet.spaceInvites.length

    function reviewSpaceInvite(s) {
        spaceInviteSheet.show({ id: s.spaceId, name: s.name, avatarUrl: s.avatarUrl, topic: s.topic })
    }

    // Scrolling: past 140 px, more than 48 px of continued downward movement hides the chrome;
    // it returns below 140 px or when the Favorites tab is entered or left.
    property bool chromeHidden: false
    property real lastScrollY: 0
    property real runLength: 0
    property int runDirection: 0
    function followScroll(y) {
        const dy = y - lastScrollY
        lastScrollY = y
        if (favoritesTab || y < 140) {
            chromeHidden = false
            runLength = 0
            runDirection = 0
            return
        }
        const direction = dy > 0 ? 1 : (dy < 0 ? -1 : 0)
        if (direction === 0)
            return
        if (direction !== runDirection) {
            runDirection = direction
            runLength = 0
        }
        runLength += Math.abs(dy)
        if (direction > 0 && runLength > 48)
            chromeHidden = true
    }
    onFavoritesTabChanged: { chromeHidden = false; runLength = 0; runDirection = 0 }

    objectName: "mobileHome"
    color: Looks.sidebar
    clip: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        // The chrome: slides up out of view while the list is scrolled down, back near the top.
        ColumnLayout {
            id: chrome
            objectName: "mobileChrome"
            Layout.fillWidth: true
            Layout.topMargin: home.chromeHidden ? -chrome.implicitHeight - 8 : 0
            Behavior on Layout.topMargin { NumberAnimation { duration: 160 } }
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                Rectangle {
                    objectName: "mobileSearch"
                    Layout.fillWidth: true
                    implicitHeight: 36
                    radius: 18
                    color: Looks.panel
                    TapHandler { onTapped: Ui.openCommand() }
                    Text { anchors.verticalCenter: parent.verticalCenter; x: 14; text: qsTr("Search conversations…"); color: Looks.inkMuted; font.pixelSize: 14 }
                }
                IconButton { glyph: "⌕"; tip: qsTr("Browse conversations"); onClicked: Ui.openBrowse() }
                IconButton { visible: home.atHome && !home.favoritesTab; glyph: "⇅"; tip: qsTr("Arrange sections"); onClicked: home.arrangeRequested() }
            }

            Text {
                visible: home.favoritesTab
                text: "★ " + qsTr("Favorites")
                color: Looks.ink
                font.pixelSize: 18
                font.weight: Font.Bold
            }

            ListView {
                objectName: "spaceStrip"
                visible: !home.favoritesTab
                Layout.fillWidth: true
                Layout.preferredHeight: 84
                orientation: ListView.Horizontal
                spacing: 10
                clip: true
                model: Chat.spacesByNeed
                header: Column {
                    width: 70
                    spacing: 4
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 60; height: 60; radius: 30
                        color: Looks.panel
                        border.width: home.atHome ? 2 : 0
                        border.color: Looks.accent
                        LifeTree { anchors.centerIn: parent; ring: false; width: 34; height: 34 }
                        TapHandler { onTapped: { Chat.setActiveSpace("home"); home.filter = "all" } }
                        CountBadge { anchors.right: parent.right; anchors.top: parent.top; count: Chat.homeBadge.total; mention: true }
                    }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("Home"); color: Looks.ink; font.pixelSize: 11 }
                }
                delegate: Column {
                    required property string spaceId
                    required property string name
                    required property string avatarUrl
                    required property bool pendingInvite
                    required property int mentions
                    required property bool unread
                    required property string topic
                    width: 70
                    spacing: 4
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 60; height: 60
                        Avatar { anchors.fill: parent; size: 60; shape: "rounded"; name: parent.parent.name; seed: parent.parent.spaceId; src: parent.parent.avatarUrl }
                        Rectangle { anchors.fill: parent; radius: 14; color: "transparent"; border.width: Chat.activeSpaceId === parent.parent.spaceId ? 2 : 0; border.color: Looks.accent }
                        TapHandler {
                            longPressThreshold: 0.45
                            onTapped: {
                                const p = parent.parent
                                if (p.pendingInvite) { home.reviewSpaceInvite(p); return }
                                if (Chat.activeSpaceId !== p.spaceId) { Chat.setActiveSpace(p.spaceId); home.filter = "all" }
                            }
                            onLongPressed: {
                                const p = parent.parent
                                if (p.pendingInvite) { home.reviewSpaceInvite(p); return }
                                if (Chat.activeSpaceId !== p.spaceId) Chat.setActiveSpace(p.spaceId)
                                Ui.openSpaceSettings()
                            }
                        }
                        CountBadge {
                            anchors.right: parent.right; anchors.top: parent.top
                            label: parent.parent.pendingInvite ? "!" : (count > 99 ? "99+" : String(count))
                            count: parent.parent.pendingInvite ? 1 : parent.parent.mentions
                            mention: true
                        }
                        UnreadDot {
                            objectName: "spaceUnreadDot_" + parent.parent.spaceId
                            anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 2
                            visible: !parent.parent.pendingInvite && parent.parent.mentions === 0 && parent.parent.unread
                        }
                    }
                    PlainLabel { width: 70; horizontalAlignment: Text.AlignHCenter; text: parent.name; font.pixelSize: 11 }
                }
                footer: Column {
                    width: 70
                    spacing: 4
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 60; height: 60; radius: 30; color: Looks.panel
                        Text { anchors.centerIn: parent; text: "+"; color: Looks.inkMuted; font.pixelSize: 24 }
                        TapHandler { onTapped: Ui.openCreate("branch") }
                    }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("New"); color: Looks.ink; font.pixelSize: 11 }
                }
            }

            Row {
                visible: !home.favoritesTab
                spacing: 6
                Repeater {
                    model: home.atHome ? [["all", qsTr("All")], ["unread", qsTr("Unread")], ["dms", qsTr("DMs")], ["channels", qsTr("Conversations")]]
                                       : [["all", qsTr("All")], ["unread", qsTr("Unread")], ["channels", qsTr("Conversations")]]
                    delegate: AbstractButton {
                        required property var modelData
                        objectName: "chip_" + modelData[0]
                        implicitHeight: 28
                        implicitWidth: chipText.implicitWidth + 20
                        onClicked: home.filter = modelData[0]
                        background: Rectangle { radius: 14; color: home.filter === modelData[0] ? Looks.accent : Looks.panel }
                        contentItem: Text { id: chipText; text: modelData[1]; color: home.filter === modelData[0] ? "#ffffff" : Looks.ink; font.pixelSize: 12; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                    }
                }
            }
        }

        RowLayout {
            objectName: "mobileSpaceHeader"
            visible: !home.atHome && !home.favoritesTab && !!Chat.activeSpace
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                PlainLabel {
                    Layout.fillWidth: true
                    text: Chat.activeSpace ? Chat.activeSpace.name : ""
                    font.pixelSize: 17
                    font.weight: Font.Bold
                }
                PlainLabel {
                    visible: text !== ""
                    Layout.fillWidth: true
                    text: Chat.activeSpace ? Chat.activeSpace.topic : ""
                    color: Looks.inkMuted
                    font.pixelSize: 12
                }
            }
            IconButton { glyph: "⚙"; tip: qsTr("Branch settings"); onClicked: Ui.openSpaceSettings() }
        }

        AbstractButton {
            objectName: "mobileInvitesRow"
            visible: home.atHome && !home.favoritesTab && home.inviteTotal > 0
            Layout.fillWidth: true
            implicitHeight: 36
            onClicked: invitesSheet.open = true
            background: Rectangle { radius: Looks.radiusSmall; color: Looks.panel }
            contentItem: RowLayout {
                PlainLabel { Layout.leftMargin: 10; Layout.fillWidth: true; text: "📥 " + qsTr("Invites"); font.weight: Font.DemiBold }
                PlainLabel { objectName: "mobileInvitesTotal"; text: String(home.inviteTotal); color: Looks.accent; font.weight: Font.Bold }
                PlainLabel { Layout.rightMargin: 10; text: "›"; color: Looks.inkMuted; font.pixelSize: 18 }
            }
        }

        // Spaces whose channels the user is in without having joined the space itself.
        Repeater {
            model: home.atHome && home.filter === "all" && !home.favoritesTab ? Chat.ghostSpaces : []
            delegate: AbstractButton {
                required property var modelData
                readonly property var meta: (Chat.listRevision, Chat.ghostMeta(modelData.spaceId))
                objectName: "mobileGhost_" + modelData.spaceId
                Layout.fillWidth: true
                implicitHeight: ghostLines.implicitHeight + 12
                onClicked: Ui.openJoinSpace(modelData.spaceId)
                background: Rectangle { radius: Looks.radiusSmall; color: Looks.panel }
                contentItem: RowLayout {
                    ColumnLayout {
                        id: ghostLines
                        Layout.leftMargin: 10
                        Layout.fillWidth: true
                        spacing: 0
                        RowLayout {
                            PlainLabel { text: modelData.name; font.weight: Font.DemiBold }
                            PlainLabel { text: qsTr("not joined"); color: Looks.inkMuted; font.pixelSize: 11 }
                        }
                        PlainLabel {
                            Layout.fillWidth: true
                            color: Looks.inkMuted
                            font.pixelSize: 12
                            text: qsTr("You're in %1").arg(modelData.channels.length)
                                  + (meta && meta.childCount > 0 ? qsTr(" of its %1").arg(meta.childCount) : "")
                                  + qsTr(" channels — join the branch")
                        }
                    }
                    PlainLabel { Layout.rightMargin: 10; text: "›"; color: Looks.inkMuted; font.pixelSize: 18 }
                }
            }
        }

        RoomList {
            visible: home.filter === "all" && !home.favoritesTab
            Layout.fillWidth: true
            Layout.fillHeight: true
            narrow: true
            onContentYChanged: if (visible) home.followScroll(contentY - originY)
            onArrangeRequested: home.arrangeRequested()
            onRoomHeld: room => actionSheet.show(room)
        }
        ListView {
            objectName: "mobileFiltered"
            onContentYChanged: if (visible) home.followScroll(contentY - originY)
            visible: !(home.filter === "all" && !home.favoritesTab)
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: home.filtered
            delegate: MobileRoomRow {
                required property var modelData
                width: ListView.view.width
                room: modelData
                favoritesTab: home.favoritesTab
                onHeld: actionSheet.show(modelData)
            }
            Text {
                anchors.centerIn: parent
                visible: parent.count === 0
                width: parent.width - 40
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Looks.inkMuted
                text: home.favoritesTab ? qsTr("No favorites yet — star a conversation to pin it here.")
                    : home.filter === "unread" ? qsTr("You're all caught up. 🌿")
                    : home.atHome ? qsTr("No conversations yet — tap a branch above, or start a message.")
                    : qsTr("No conversations in this branch yet.")
            }
        }
    }

    RoundButton {
        objectName: "mobileNewMessage"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 52
        height: 52
        text: "✎"
        font.pixelSize: 20
        palette.button: Looks.accent
        palette.buttonText: "#ffffff"
        ToolTip.visible: hovered
        ToolTip.text: qsTr("New message")
        onClicked: Ui.openNewMessage()
    }

    RoomActionSheet { id: actionSheet }
    InvitesSheet {
        id: invitesSheet
        onSpaceInviteChosen: space => spaceInviteSheet.show(space)
    }
    SpaceInviteSheet {
        id: spaceInviteSheet
        onJoined: spaceId => { Chat.setActiveSpace(spaceId); home.filter = "all" }
    }
}
