import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Shapes
import Quillo.App
import Quillo.Conversation
import Quillo.Stores 1.0

// The main area: the open conversation (header, message list, reply bar, typing line and
// composer), the mentions and threads views' headers, or the welcome screen.
Rectangle {
    id: view

    property bool narrow: false
    // The welcome screen's picture (the home frame hands in its tree).
    property Component welcomePicture: null
    readonly property var room: Chat.activeRoom
    readonly property bool roomOpen: Chat.view === "room" && !!room

    objectName: "channelView"
    color: Looks.app

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "roomHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            visible: Chat.view !== "room" || view.roomOpen
            color: Looks.app
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Looks.divider }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10
                GlyphButton {
                    objectName: "backToList"
                    visible: view.narrow
                    glyph: "‹"
                    glyphSize: 22
                    tip: qsTr("Back to conversations")
                    onClicked: Ui.showList()
                }
                Avatar {
                    visible: view.roomOpen
                    size: 40
                    name: view.room ? view.room.name : ""
                    seed: view.room ? view.room.id : ""
                    src: view.room ? view.room.avatarUrl : ""
                    presence: view.room && view.room.isDirect && view.room.dmUserId ? Chat.presenceOf(view.room.dmUserId) : ""
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    RowLayout {
                        spacing: 4
                        Layout.fillWidth: true
                        Text {
                            visible: view.roomOpen && !view.room.isDirect
                            text: "#"
                            color: Looks.inkMuted
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                        }
                        PlainText {
                            objectName: "roomHeaderName"
                            Layout.fillWidth: implicitWidth > width
                            Layout.maximumWidth: implicitWidth
                            text: Chat.view === "mentions" ? qsTr("Mentions")
                                : Chat.view === "threads" ? qsTr("Threads")
                                : (view.room ? view.room.name : "")
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "roomPadlock"
                            visible: view.roomOpen
                            text: view.roomOpen && view.room.isEncrypted ? "🔒" : "🔓"
                            font.pixelSize: 12
                            opacity: view.roomOpen && view.room.isEncrypted ? 1 : 0.5
                            Accessible.name: view.roomOpen && view.room.isEncrypted ? qsTr("Encrypted") : qsTr("Not encrypted")
                            HoverHandler { id: padlockHover }
                            ToolTip.visible: padlockHover.hovered
                            ToolTip.text: view.roomOpen && view.room.isEncrypted ? qsTr("End-to-end encrypted") : qsTr("Not encrypted")
                        }
                        // Disappearing messages: how long the server keeps them.
                        Rectangle {
                            objectName: "retentionBadge"
                            readonly property var ms: view.roomOpen ? view.room.retentionMs : undefined
                            readonly property string tip: ms ? qsTr("Messages and media here are deleted after ") + Durations.longLabel(ms) : ""
                            visible: !!ms
                            implicitWidth: retentionText.implicitWidth + 10
                            implicitHeight: 18
                            radius: 9
                            color: Looks.elevated
                            Accessible.name: tip
                            Text {
                                id: retentionText
                                objectName: "retentionText"
                                anchors.centerIn: parent
                                text: parent.ms ? "⏱ " + Durations.shortLabel(parent.ms) : ""
                                color: Looks.inkMuted
                                font.pixelSize: 11
                            }
                            HoverHandler { id: retentionHover }
                            ToolTip.visible: retentionHover.hovered
                            ToolTip.text: tip
                        }
                        Item { Layout.fillWidth: true }
                    }
                    PlainText {
                        objectName: "roomHeaderTopic"
                        Layout.fillWidth: true
                        visible: view.roomOpen && text !== ""
                        text: view.room ? view.room.topic : ""
                        color: Looks.inkMuted
                        font.pixelSize: 12
                    }
                }
                GlyphButton {
                    objectName: "focusToggle"
                    visible: view.roomOpen && !view.narrow
                    glyph: Ui.chatFocus ? "⇥" : "⇤"
                    tip: Ui.chatFocus ? qsTr("Show sidebar (⌘.)") : qsTr("Hide sidebar — focus the chat (⌘.)")
                    Accessible.name: Ui.chatFocus ? qsTr("Show sidebar") : qsTr("Hide sidebar")
                    onClicked: Ui.toggleChatFocus()
                }
                Rectangle {
                    objectName: "membersBadge"
                    visible: view.roomOpen && view.room.memberCount > 0
                    implicitWidth: membersText.implicitWidth + 14
                    implicitHeight: 24
                    radius: 12
                    color: Looks.elevated
                    Text {
                        id: membersText
                        anchors.centerIn: parent
                        text: "👥 " + (view.room ? view.room.memberCount : 0)
                        color: Looks.inkMuted
                        font.pixelSize: 12
                    }
                    HoverHandler { id: membersHover }
                    ToolTip.visible: membersHover.hovered
                    ToolTip.text: qsTr("Members")
                }
                GlyphButton {
                    objectName: "detailsButton"
                    visible: view.roomOpen
                    glyph: "i"
                    glyphSize: 14
                    ring: true
                    tip: qsTr("Conversation details")
                    highlighted: Chat.detailsOpen
                    onClicked: Chat.toggleDetails()
                }
            }
        }

        // Layouts fill the height by default: these two would take the message list's room.
        RoomBanners {
            Layout.fillWidth: true
            Layout.fillHeight: false
            visible: view.roomOpen
        }

        // A new message list for every room: its scroll position, picker and edit box start fresh.
        Loader {
            id: listLoader
            objectName: "messageListLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.roomOpen
            property string roomId: Chat.activeRoomId
            // Dropped and made again on a room change. A binding, so that a room chosen before
            // the room list has it still opens once it arrives.
            property bool fresh: true
            onRoomIdChanged: { fresh = false; fresh = true }
            active: view.roomOpen && fresh
            sourceComponent: MessageList { narrow: view.narrow }
        }

        // The reply being prepared.
        Rectangle {
            objectName: "replyBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            visible: view.roomOpen && !!Chat.replyingTo
            color: Looks.panel
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 12
                spacing: 8
                Text { text: "↩"; color: Looks.accent; font.pixelSize: 14 }
                PlainText {
                    objectName: "replyBarName"
                    text: Chat.replyingTo ? qsTr("Replying to ") + Chat.replyingTo.senderName : ""
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                PlainText {
                    Layout.fillWidth: true
                    text: Chat.replyingTo ? Chat.replyingTo.body : ""
                    color: Looks.inkMuted
                    font.pixelSize: 12
                }
                GlyphButton {
                    objectName: "cancelReply"
                    glyph: "✕"
                    tip: qsTr("Cancel reply")
                    onClicked: Chat.clearReplyTo()
                }
            }
        }

        ThreadReplyBar {
            Layout.fillWidth: true
            visible: view.roomOpen && Chat.activeThreadRootId !== ""
        }

        IdentityNotices {
            Layout.fillWidth: true
            Layout.fillHeight: false
            visible: view.roomOpen && Chat.identityNotices.length > 0
        }

        Text {
            objectName: "typingLine"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.preferredHeight: 18
            visible: view.roomOpen
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: {
                const names = Chat.typingNames
                if (names.length === 0) return ""
                if (names.length === 1) return names[0] + qsTr(" is typing…")
                if (names.length === 2) return names[0] + qsTr(" and ") + names[1] + qsTr(" are typing…")
                return qsTr("Several people are typing…")
            }
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Looks.inkMuted
            font.pixelSize: 11
            font.italic: true
        }

        Composer {
            id: composer
            objectName: "composer"
            Layout.fillWidth: true
            visible: view.roomOpen
            roomId: view.roomOpen ? Chat.activeRoomId : ""
            readonly property bool inThread: Chat.activeThreadRootId !== ""
            placeholder: inThread ? qsTr("Reply in thread…")
                : view.room ? qsTr("Message ") + (view.room.isDirect ? "" : "#") + view.room.name : ""
            onSend: (text) => inThread ? Chat.sendThread(text) : Chat.send(text)
        }

        // The welcome screen: no conversation open.
        Item {
            objectName: "welcomeScreen"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: Chat.view === "room" && !view.room

            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 12
                Loader {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 96
                    height: 96
                    sourceComponent: view.welcomePicture
                    opacity: 0.85
                }
                Text {
                    objectName: "welcomeTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Welcome to Quillo")
                    color: Looks.ink
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "welcomeText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: Chat.started && !Chat.ready ? qsTr("Syncing your account…")
                        : view.narrow ? qsTr("Choose a conversation to start chatting.")
                        : qsTr("Pick a conversation from the left, or jump in:")
                    color: Looks.inkMuted
                    font.pixelSize: 14
                }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    visible: !(Chat.started && !Chat.ready)
                    TextButton {
                        objectName: "welcomeNewMessage"
                        visible: !view.narrow
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("New message")
                        onClicked: Ui.openNewMessage()
                    }
                    TextButton {
                        objectName: "welcomeBrowse"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Browse conversations")
                        onClicked: view.narrow ? Ui.showList() : Ui.openBrowse()
                    }
                    TextButton {
                        objectName: "welcomeCreate"
                        visible: !view.narrow
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("🌿 Create a ") + Looks.spaceWord
                        onClicked: Ui.openCreate("branch")
                    }
                }
                Text {
                    visible: !view.narrow && !(Chat.started && !Chat.ready)
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    textFormat: Text.StyledText
                    text: qsTr("Tip: <b>⌘K</b> finds anything — people, conversations, messages.")
                    color: Looks.inkMuted
                    font.pixelSize: 12
                }
            }
        }

        // The mentions and threads views draw below their header in the next step.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: Chat.view !== "room"
        }
    }

    // Files dragged over the open conversation are sent when dropped.
    DropArea {
        id: dropArea
        anchors.fill: parent
        enabled: view.roomOpen
        onDropped: (drop) => {
            if (!drop.hasUrls)
                return
            composer.dropFiles(drop.urls)
            drop.accept(Qt.CopyAction)
        }
    }
    Item {
        objectName: "dropOverlay"
        anchors.fill: parent
        anchors.margins: 12
        visible: dropArea.containsDrag
        Rectangle {
            anchors.fill: parent
            radius: Looks.radiusLarge
            color: Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.1)
        }
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: Looks.accent
                strokeWidth: 2
                strokeStyle: ShapePath.DashLine
                dashPattern: [6, 4]
                fillColor: "transparent"
                startX: 1; startY: 1
                PathLine { x: dropOverlayBox.width - 1; y: 1 }
                PathLine { x: dropOverlayBox.width - 1; y: dropOverlayBox.height - 1 }
                PathLine { x: 1; y: dropOverlayBox.height - 1 }
                PathLine { x: 1; y: 1 }
            }
        }
        Item { id: dropOverlayBox; anchors.fill: parent }
        Text {
            anchors.centerIn: parent
            text: qsTr("Drop files to upload")
            color: Looks.accent
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
    }
}
