import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Home
import Quillo.Security
import Quillo.Stores 1.0

// A user's profile card, opened from a sender's avatar or name: who they are, whether their
// identity is verified (with the way to verify it), their bio and the conversations in common.
ModalFrame {
    id: card

    readonly property string userId: Ui.profileUserId
    property var info: null
    property var extras: null
    readonly property bool other: !!info && !info.isMe
    readonly property bool trustKnown: other && !!extras && extras.verified !== undefined
    // Waits before each re-read of the extras after a verification finished.
    readonly property var recheckWaits: [0, 600, 1500, 3000, 5000]
    property int recheckStep: -1

    objectName: "profileCard"
    cardWidth: 380
    onCloseRequested: Ui.closeProfile()
    onUserIdChanged: load()
    Component.onCompleted: load()

    function load() {
        info = null
        extras = null
        recheckStep = -1
        recheckTimer.stop()
        const id = userId
        if (id === "")
            return
        Chat.getUserCard(id, function(error, found) {
            if (id !== card.userId || error)
                return
            card.info = found
            Chat.getUserCardExtras(id, function(_, e) { if (id === card.userId) card.extras = e })
        })
    }
    function recheck() {
        const id = userId
        Chat.getUserCardExtras(id, function(_, e) {
            if (id !== card.userId)
                return
            card.extras = e
            if (e.verified === true || recheckStep + 1 >= recheckWaits.length)
                recheckStep = -1
            else
                recheckTimer.next()
        })
    }

    Timer {
        id: recheckTimer
        function next() {
            card.recheckStep += 1
            interval = card.recheckWaits[card.recheckStep]
            restart()
        }
        onTriggered: card.recheck()
    }
    Connections {
        target: Chat
        function onVerificationChanged() {
            if (Chat.verification && Chat.verification.phase === "done" && card.recheckStep < 0 && card.other)
                recheckTimer.next()
        }
    }

    ColumnLayout {
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Avatar {
                size: 68
                shape: "rounded"
                name: card.info ? card.info.displayName : ""
                seed: card.userId
                src: card.info ? card.info.avatarUrl : ""
                presence: card.info ? card.info.presence : ""
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    objectName: "profileCardName"
                    Layout.fillWidth: true
                    text: card.info ? card.info.displayName : "…"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Looks.overlay.ink
                    font.pixelSize: 18
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "profileCardTrust"
                    visible: card.trustKnown
                    text: card.trustKnown && card.extras.verified ? qsTr("✓ Verified") : qsTr("⚠ Unverified")
                    color: card.trustKnown && card.extras.verified ? Looks.overlay.accent : "#d97e00"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "profileCardUserId"
                    Layout.fillWidth: true
                    text: card.userId
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: Looks.overlay.inkMuted
                    font.pixelSize: 12
                }
            }
            IconButton {
                Layout.alignment: Qt.AlignTop
                objectName: "profileCardClose"
                glyph: "✕"
                tip: qsTr("Close")
                onClicked: Ui.closeProfile()
            }
        }

        Text {
            Layout.fillWidth: true
            visible: !!card.info && card.info.statusMsg !== ""
            text: card.info ? "\"" + card.info.statusMsg + "\"" : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Looks.overlay.ink
            font.pixelSize: 13
            font.italic: true
        }

        IdentityBox {
            Layout.fillWidth: true
            visible: card.trustKnown
            userId: card.userId
            verified: card.trustKnown && card.extras.verified === true
        }

        Text {
            Layout.fillWidth: true
            visible: !!card.extras && !!card.extras.bio
            text: card.extras && card.extras.bio ? card.extras.bio : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Looks.overlay.ink
            font.pixelSize: 13
        }

        Text {
            readonly property var rooms: card.other && card.extras && card.extras.sharedRooms ? card.extras.sharedRooms : []
            Layout.fillWidth: true
            visible: rooms.length > 0
            text: qsTr(" 🌳 ") + rooms.length + " " + (rooms.length === 1 ? qsTr("conversation") : qsTr("conversations"))
                + qsTr(" in common · ") + rooms.slice(0, 4).join(", ") + (rooms.length > 4 ? "…" : "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Looks.overlay.inkMuted
            font.pixelSize: 12
        }

        RowLayout {
            Layout.fillWidth: true
            visible: card.other
            Item { Layout.fillWidth: true }
            FrameButton {
                objectName: "profileCardMessage"
                surface: Looks.overlay
                text: qsTr("Message")
                onClicked: {
                    const id = card.userId
                    Ui.closeProfile()
                    Chat.startDM(id)
                }
            }
        }
    }
}
