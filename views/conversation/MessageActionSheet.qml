import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Conversation
import Quillo.Stores 1.0

// What a held message offers on a narrow window: quick reactions, reply, copy, pin, edit, delete.
// Every choice closes the sheet before it acts.
BottomSheet {
    id: sheet

    property var message: null
    property Item messageList: null

    objectName: "messageActionSheet"
    // Over the whole window, like the other floating panels of the list.
    parent: open ? Window.contentItem : messageList

    function show(m) {
        message = m
        open = true
    }
    function choose(fn) {
        const m = message
        open = false
        fn(m)
    }

    component SheetEntry: TextButton {
        Layout.fillWidth: true
        implicitHeight: 44
        pixelSize: 15
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            model: ["👍", "❤️", "😂", "🎉", "😮", "😢"]
            delegate: GlyphButton {
                required property string modelData
                objectName: "sheetReact_" + modelData
                glyph: modelData
                glyphSize: 22
                implicitWidth: 44
                implicitHeight: 44
                tip: modelData
                onClicked: sheet.choose((m) => Chat.toggleReaction(m.id, modelData))
            }
        }
        GlyphButton {
            objectName: "sheetMoreEmojis"
            glyph: "＋"
            glyphSize: 20
            implicitWidth: 44
            implicitHeight: 44
            tip: qsTr("More emojis")
            Accessible.name: qsTr("More emojis")
            onClicked: sheet.choose((m) => sheet.messageList.openPickerAtBottom(m.id))
        }
    }
    SheetEntry {
        objectName: "sheetReply"
        visible: !sheet.messageList || !sheet.messageList.inThread
        text: qsTr("Reply")
        onClicked: sheet.choose((m) => Chat.setReplyTo(m.id))
    }
    SheetEntry {
        objectName: "sheetReplyInThread"
        visible: !sheet.messageList || !sheet.messageList.inThread
        text: qsTr("Reply in thread")
        onClicked: sheet.choose((m) => Chat.openThread(m.id))
    }
    SheetEntry {
        objectName: "sheetCopy"
        text: qsTr("Copy text")
        onClicked: sheet.choose((m) => Clipboard.copyText(m.body))
    }
    SheetEntry {
        objectName: "sheetPin"
        // Reading canPin ties the binding to the room's pins changing.
        readonly property bool pinned: Chat.canPin && !!sheet.message && Chat.isPinned(sheet.message.id)
        visible: Chat.canPin && !!sheet.message && !sheet.message.system
        text: pinned ? qsTr("Unpin") : qsTr("Pin to conversation")
        onClicked: {
            const unpin = pinned
            sheet.choose((m) => unpin ? Chat.unpinMessage(m.id) : Chat.pinMessage(m.id))
        }
    }
    SheetEntry {
        objectName: "sheetEdit"
        visible: !!sheet.message && sheet.message.isMe && !sheet.message.attachment
        text: qsTr("Edit")
        onClicked: sheet.choose((m) => sheet.messageList.startEdit(m))
    }
    SheetEntry {
        objectName: "sheetDelete"
        visible: !!sheet.message && sheet.message.isMe
        danger: true
        text: qsTr("Delete")
        onClicked: sheet.choose((m) => sheet.messageList.confirmDeleteId = m.id)
    }
    Item { implicitHeight: 6 }
    SheetEntry {
        objectName: "sheetCancel"
        text: qsTr("Cancel")
        onClicked: sheet.open = false
    }
}
