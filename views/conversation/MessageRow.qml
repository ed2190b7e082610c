import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Conversation
import Quillo.Stores 1.0

// A message: avatar and header (or the time on hover), reply header, body or edit box,
// attachment, reactions, the failed-send line, and the hover toolbar.
Rectangle {
    id: row

    property var message
    property string html: ""
    property string sizeText: ""
    property var previewUrls: []
    // The body in parts around its code blocks ({code, html, lines}); empty without code blocks.
    property var segments: []
    property bool showHeader: true
    property Item messageList: null
    readonly property bool editing: !!messageList && messageList.editingId === message.id
    readonly property bool hovered: hover.hovered
    readonly property bool narrow: !!messageList && messageList.narrow
    readonly property bool jumpHighlighted: !!messageList && messageList.highlightId === message.id
    readonly property string name: displayName(message.senderName)

    // A trailing " (@user:server)" only tells two equal names apart; shown with showFullIds.
    function displayName(text) {
        return Ui.showFullIds ? text : text.replace(/\s+\(@[^()\s]+\)$/, "")
    }
    function clock(ts) {
        return Qt.formatTime(new Date(ts), "HH:mm")
    }

    objectName: "messageRow_" + message.id
    implicitHeight: column.implicitHeight + (showHeader ? 10 : 2)
    color: jumpHighlighted ? Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.2)
        : message.mentionsMe ? Qt.rgba(Looks.mention.r, Looks.mention.g, Looks.mention.b, 0.12)
        : hovered ? Qt.rgba(Looks.ink.r, Looks.ink.g, Looks.ink.b, 0.035) : "transparent"
    opacity: message.status === "sending" ? 0.55 : 1
    border.width: jumpHighlighted ? 1.5 : 0
    border.color: Looks.accent

    HoverHandler { id: hover }
    // Held on a narrow window: the action sheet (a press that ends earlier does nothing). Above
    // the row's parts, so that it sees presses on the text too; it only watches, so links and
    // buttons below still get them.
    Item {
        anchors.fill: parent
        z: 3
        visible: row.narrow && !row.editing
        TapHandler {
            longPressThreshold: 0.45
            onLongPressed: row.messageList.openSheet(row.message)
        }
    }

    // Left column: the sender's picture with a header, else the time while hovering.
    Item {
        x: 16
        y: row.showHeader ? 8 : 2
        width: 40
        height: 36
        Avatar {
            objectName: "senderAvatar"
            visible: row.showHeader
            size: 36
            name: row.name
            seed: row.message.sender
            src: row.message.avatarUrl
            TapHandler { onTapped: Ui.openProfile(row.message.sender) }
            Accessible.name: qsTr("View ") + row.name
        }
        Text {
            visible: !row.showHeader && row.hovered
            anchors.right: parent.right
            y: 3
            text: row.clock(row.message.ts)
            color: Looks.inkMuted
            font.pixelSize: 10
        }
    }

    ColumnLayout {
        id: column
        x: 64
        y: row.showHeader ? 6 : 1
        width: row.width - x - 24
        spacing: 2

        RowLayout {
            visible: row.showHeader
            spacing: 8
            PlainText {
                objectName: "senderName"
                text: row.name
                font.pixelSize: 14
                font.weight: Font.DemiBold
                Layout.maximumWidth: column.width * 0.6
                TapHandler { onTapped: Ui.openProfile(row.message.sender) }
            }
            Text {
                objectName: "messageTime"
                text: row.clock(row.message.ts)
                color: Looks.inkMuted
                font.pixelSize: 11
            }
            Text {
                visible: row.message.edited
                text: qsTr("(edited)")
                color: Looks.inkMuted
                font.pixelSize: 11
            }
            Text {
                visible: row.message.status === "sending"
                text: qsTr("sending…")
                color: Looks.inkMuted
                font.pixelSize: 11
                font.italic: true
            }
        }

        // The message this one answers.
        RowLayout {
            objectName: "replyHeader"
            visible: !!row.message.replyTo
            Layout.fillWidth: true
            spacing: 6
            Text { text: "↩"; color: Looks.inkMuted; font.pixelSize: 12 }
            PlainText {
                objectName: "replyHeaderName"
                text: row.message.replyTo ? row.displayName(row.message.replyTo.senderName) : ""
                color: Looks.inkMuted
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            PlainText {
                objectName: "replyHeaderBody"
                Layout.fillWidth: true
                text: row.message.replyTo ? row.message.replyTo.body : ""
                color: Looks.inkMuted
                font.pixelSize: 12
            }
        }

        // In-place editing: Enter saves, Shift+Enter breaks the line, Escape cancels.
        ColumnLayout {
            visible: row.editing
            Layout.fillWidth: true
            spacing: 6
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(editBox.implicitHeight, 3 * 20 + 12), (Window.height || 800) / 2)
                TextArea {
                    id: editBox
                    objectName: "editBox"
                    text: row.editing ? row.messageList.editText : ""
                    wrapMode: TextEdit.Wrap
                    color: Looks.ink
                    font.pixelSize: 14
                    background: Rectangle { radius: Looks.radiusSmall; color: Looks.panel; border.color: Looks.accent }
                    onTextChanged: if (row.editing) row.messageList.editText = text
                    onVisibleChanged: if (visible) { forceActiveFocus(); cursorPosition = length }
                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && event.modifiers === Qt.NoModifier) {
                            row.messageList.saveEdit()
                            event.accepted = true
                        } else if (event.key === Qt.Key_Escape) {
                            row.messageList.editingId = ""
                            event.accepted = true
                        }
                    }
                }
            }
            Row {
                spacing: 8
                TextButton { objectName: "editSave"; text: qsTr("Save"); primary: true; onClicked: row.messageList.saveEdit() }
                TextButton { objectName: "editCancel"; text: qsTr("Cancel"); onClicked: row.messageList.editingId = "" }
            }
        }

        // A picture: its thumbnail, the full picture on a click.
        MediaImage {
            visible: !row.editing && !!row.message.attachment && row.message.attachment.isImage
            Layout.maximumWidth: column.width
            thumb: visible ? row.message.attachment.thumbUrl : ""
            full: visible ? row.message.attachment.url : ""
            alt: visible ? row.message.attachment.name : ""
            encrypted: visible ? row.message.attachment.encrypted : undefined
        }

        // Another file: a button with its name and size that saves it (decrypted) to downloads.
        AbstractButton {
            id: fileButton
            objectName: "attachmentButton"
            visible: !row.editing && !!row.message.attachment && !row.message.attachment.isImage
            Layout.preferredWidth: Math.min(360, column.width)
            implicitHeight: 48
            hoverEnabled: true
            Accessible.name: row.message.attachment ? row.message.attachment.name : ""
            onClicked: download.wanted = true
            background: Rectangle {
                radius: Looks.radiusMedium
                color: parent.hovered ? Looks.elevated : Looks.panel
                border.color: Looks.divider
            }
            contentItem: RowLayout {
                spacing: 10
                Text {
                    Layout.leftMargin: 10
                    text: download.loading ? "⏳" : "📄"
                    font.pixelSize: 20
                }
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    PlainText {
                        Layout.fillWidth: true
                        text: row.message.attachment ? row.message.attachment.name : ""
                        font.pixelSize: 13
                    }
                    Text {
                        text: row.sizeText
                        visible: text !== ""
                        color: Looks.inkMuted
                        font.pixelSize: 11
                    }
                }
            }
            // Loaded once asked for; a failed load does nothing.
            AuthedMedia {
                id: download
                property bool wanted: false
                readonly property var attachment: row.message.attachment
                source: wanted && attachment ? attachment.url : ""
                encrypted: wanted && attachment && Object.keys(attachment.encrypted).length > 0 ? attachment.encrypted : null
                // Once the load has settled: saved when it worked.
                function finish() {
                    if (!wanted)
                        return
                    if (url !== "")
                        Downloads.save(url, attachment.name)
                    wanted = false
                }
                onUrlChanged: if (wanted && url !== "") Qt.callLater(finish)
                onLoadingChanged: if (wanted && !loading) Qt.callLater(finish)
            }
        }

        // The body (or caption), sanitised before it got here; images are never fetched from it.
        // With code blocks it comes in parts, so that long blocks can fold.
        RichBody {
            objectName: "messageBody"
            visible: !row.editing && text !== "" && row.segments.length === 0
            Layout.fillWidth: true
            selectable: !row.narrow
            text: row.segments.length === 0 ? row.html : ""
        }
        Repeater {
            model: row.editing ? [] : row.segments
            delegate: Loader {
                required property var modelData
                Layout.fillWidth: true
                sourceComponent: modelData.code ? codePart : textPart
                Component {
                    id: textPart
                    RichBody { text: modelData.html; selectable: !row.narrow }
                }
                Component {
                    id: codePart
                    CodeBlock { html: modelData.html; lines: modelData.lines; selectable: !row.narrow }
                }
            }
        }

        // Previews of the first two web addresses, where the user and the room allow them.
        Repeater {
            model: Ui.linkPreviews && !row.editing && !!row.messageList && row.messageList.previewsAllowed
                ? row.previewUrls : []
            delegate: LinkPreview {
                required property string modelData
                url: modelData
                Layout.preferredWidth: Math.min(420, column.width)
            }
        }

        // Reactions, each toggling mine, and the picker.
        Flow {
            objectName: "reactions"
            visible: row.message.reactions.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 2
            spacing: 4
            Repeater {
                model: row.message.reactions
                delegate: AbstractButton {
                    required property var modelData
                    objectName: "reaction_" + modelData.key
                    implicitWidth: reactionText.implicitWidth + 14
                    implicitHeight: 24
                    hoverEnabled: true
                    Accessible.name: modelData.key + " " + modelData.count
                    background: Rectangle {
                        radius: 12
                        color: modelData.mine ? Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.18) : Looks.panel
                        border.color: modelData.mine ? Looks.accent : Looks.divider
                    }
                    contentItem: Text {
                        id: reactionText
                        text: modelData.key + " " + modelData.count
                        textFormat: Text.PlainText
                        color: Looks.ink
                        font.pixelSize: 12
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: Chat.toggleReaction(row.message.id, modelData.key)
                }
            }
            GlyphButton {
                id: addReaction
                objectName: "addReaction"
                implicitHeight: 24
                glyph: "+"
                tip: qsTr("Add reaction")
                onClicked: row.messageList.openPicker(row.message.id, addReaction)
            }
        }

        // A message that did not reach the server.
        RowLayout {
            objectName: "failedLine"
            visible: row.message.status === "failed"
            spacing: 8
            Text { text: qsTr("⚠ Message didn't send."); color: "#e5484d"; font.pixelSize: 12 }
            TextButton { objectName: "retrySend"; text: qsTr("Retry"); implicitHeight: 24; pixelSize: 12; onClicked: Chat.retrySend(row.message.id) }
            TextButton { objectName: "cancelSend"; text: qsTr("Delete"); implicitHeight: 24; pixelSize: 12; danger: true; onClicked: Chat.cancelSend(row.message.id) }
        }

        // Replies in the message's thread, which the button opens.
        AbstractButton {
            id: threadSummary
            objectName: "threadSummary"
            readonly property int replies: row.message.threadSummary ? row.message.threadSummary.count : 0
            visible: !!row.message.threadSummary && !!row.messageList && !row.messageList.inThread
            Layout.topMargin: 2
            implicitWidth: summaryText.implicitWidth + 20
            implicitHeight: 26
            hoverEnabled: true
            text: "🧵 " + (replies === 1 ? qsTr("1 reply") : qsTr("%1 replies").arg(replies)) + "  " + qsTr("View thread ›")
            Accessible.name: text
            onClicked: Chat.openThread(row.message.id)
            background: Rectangle {
                radius: Looks.radiusSmall
                color: threadSummary.hovered ? Looks.elevated : Looks.panel
                border.color: Looks.divider
            }
            contentItem: Text {
                id: summaryText
                text: threadSummary.text
                textFormat: Text.PlainText
                color: Looks.accent
                font.pixelSize: 12
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    // The hover toolbar over the row's top right corner, half above it, so that a one-line row
    // holds it whole.
    Rectangle {
        objectName: "hoverToolbar"
        visible: row.hovered && !row.editing && row.message.status !== "sending"
        anchors.right: parent.right
        anchors.rightMargin: 20
        y: -14
        z: 2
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
                onClicked: row.messageList.openPicker(row.message.id, reactTool)
            }
            GlyphButton {
                objectName: "toolReply"
                visible: !row.messageList.inThread
                glyph: "↩"
                tip: qsTr("Reply")
                onClicked: Chat.setReplyTo(row.message.id)
            }
            GlyphButton {
                objectName: "toolEdit"
                visible: row.message.isMe && !row.message.attachment
                glyph: "✎"
                tip: qsTr("Edit message")
                onClicked: row.messageList.startEdit(row.message)
            }
            GlyphButton {
                objectName: "toolDelete"
                visible: row.message.isMe
                glyph: "🗑"
                tip: qsTr("Delete message")
                onClicked: row.messageList.confirmDeleteId = row.message.id
            }
        }
    }
}
