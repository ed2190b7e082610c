import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// What a held room row offers in the narrow home. Every choice closes the sheet first.
BottomSheet {
    id: sheet

    property var room: null

    objectName: "roomActionSheet"

    function show(r) {
        room = r
        open = true
    }
    function choose(fn) {
        const r = room
        open = false
        fn(r)
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.bottomMargin: 6
        spacing: 10
        Avatar {
            size: 40
            name: sheet.room ? sheet.room.name : ""
            seed: sheet.room ? sheet.room.id : ""
            src: sheet.room ? sheet.room.avatarUrl : ""
        }
        PlainLabel {
            Layout.fillWidth: true
            text: sheet.room ? sheet.room.name : ""
            color: Looks.overlay.ink
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
    }
    MenuRow {
        objectName: "sheetDetails"
        text: qsTr("Settings & members")
        onActivated: sheet.choose(function(r) {
            Chat.selectRoom(r.id)
            Ui.showConversation()
            if (!Chat.detailsOpen)
                Chat.toggleDetails()
        })
    }
    MenuRow {
        objectName: "sheetFavourite"
        text: sheet.room && sheet.room.isFavourite ? qsTr("Remove from favorites") : qsTr("Add to favorites")
        onActivated: sheet.choose(function(r) { Chat.setRoomFavourite(r.id, !r.isFavourite) })
    }
    MenuRow {
        objectName: "sheetMarkRead"
        visible: !!sheet.room && (sheet.room.unread > 0 || sheet.room.mentionHighlight > 0)
        text: qsTr("Mark as read")
        onActivated: sheet.choose(function(r) { Chat.markRoomReadById(r.id) })
    }
    MenuRow {
        objectName: "sheetMute"
        text: sheet.room && (Chat.listRevision, Chat.roomMuted(sheet.room.id)) ? qsTr("Unmute") : qsTr("Mute")
        onActivated: sheet.choose(function(r) { Chat.muteRoomById(r.id, !Chat.roomMuted(r.id)) })
    }
    MenuRow {
        objectName: "sheetLeave"
        danger: true
        text: qsTr("Leave conversation")
        onActivated: sheet.choose(function(r) {
            Ui.showConfirm(qsTr("Leave “%1”? You'll stop receiving its messages.").arg(r.name),
                           { title: qsTr("Leave conversation"), confirmLabel: qsTr("Leave"), danger: true },
                           function(ok) { if (ok) Chat.leaveRoomById(r.id) })
        })
    }
    Rectangle { Layout.fillWidth: true; Layout.topMargin: 4; height: 1; color: Looks.overlay.divider }
    MenuRow {
        objectName: "sheetCancel"
        text: qsTr("Cancel")
        onActivated: sheet.open = false
    }
}
