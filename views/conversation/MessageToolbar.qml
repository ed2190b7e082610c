import QtQuick
import Quillo.Conversation
import Quillo.Stores 1.0

// The actions over a hovered message: react, reply, reply in thread, pin, and edit or delete my
// own.
Rectangle {
    id: toolbar

    property var message
    property Item messageList: null

    objectName: "hoverToolbar"
    width: tools.implicitWidth + 8
    height: 34
    radius: Looks.radiusMedium
    color: Looks.elevated
    border.color: Looks.divider

    Row {
        id: tools
        anchors.centerIn: parent
        spacing: 2
        GlyphButton {
            id: reactTool
            objectName: "toolReact"
            glyph: "😀"
            tip: qsTr("React")
            onClicked: toolbar.messageList.openPicker(toolbar.message.id, reactTool)
        }
        GlyphButton {
            objectName: "toolReply"
            visible: !toolbar.messageList.inThread
            glyph: "↩"
            tip: qsTr("Reply")
            onClicked: Chat.setReplyTo(toolbar.message.id)
        }
        GlyphButton {
            objectName: "toolReplyInThread"
            visible: !toolbar.messageList.inThread
            glyph: "🧵"
            tip: qsTr("Reply in thread")
            onClicked: Chat.openThread(toolbar.message.id)
        }
        GlyphButton {
            objectName: "toolPin"
            // Reading canPin ties the binding to the room's pins changing.
            readonly property bool pinned: Chat.canPin && Chat.isPinned(toolbar.message.id)
            visible: Chat.canPin && !toolbar.message.system
            glyph: "📌"
            highlighted: pinned
            tip: pinned ? qsTr("Unpin") : qsTr("Pin to room")
            onClicked: pinned ? Chat.unpinMessage(toolbar.message.id) : Chat.pinMessage(toolbar.message.id)
        }
        GlyphButton {
            objectName: "toolEdit"
            visible: toolbar.message.isMe && !toolbar.message.attachment
            glyph: "✎"
            tip: qsTr("Edit message")
            onClicked: toolbar.messageList.startEdit(toolbar.message)
        }
        GlyphButton {
            objectName: "toolDelete"
            visible: toolbar.message.isMe
            glyph: "🗑"
            tip: qsTr("Delete message")
            onClicked: toolbar.messageList.confirmDeleteId = toolbar.message.id
        }
    }
}
