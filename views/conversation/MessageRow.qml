import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Conversation
import Quillo.Stores 1.0

// A message: avatar and header (or the time on hover), reply header, body or edit box,
// attachment, reactions, the failed-send line, and the hover toolbar.
// Rows are made while the list scrolls, so every part most messages lack (edit box, picture,
// file, reactions, failed line, thread summary, toolbar) is made only when it shows.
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
    readonly property var attachment: message.attachment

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
    Loader {
        anchors.fill: parent
        z: 3
        active: row.narrow && !row.editing
        sourceComponent: Item {
            TapHandler {
                longPressThreshold: 0.45
                onLongPressed: row.messageList.openSheet(row.message)
            }
        }
    }

    // Left column: the sender's picture with a header, else the time while hovering.
    Loader {
        x: 16
        y: row.showHeader ? 8 : 2
        width: 40
        height: 36
        active: row.showHeader || row.hovered
        sourceComponent: row.showHeader ? senderAvatar : hoverTime
    }
    Component {
        id: senderAvatar
        Item {
            Avatar {
                objectName: "senderAvatar"
                size: 36
                name: row.name
                seed: row.message.sender
                src: row.message.avatarUrl
                TapHandler { onTapped: Ui.openProfile(row.message.sender) }
                Accessible.name: qsTr("View ") + row.name
            }
        }
    }
    Component {
        id: hoverTime
        Item {
            Text {
                anchors.right: parent.right
                y: 3
                text: row.clock(row.message.ts)
                color: Looks.inkMuted
                font.pixelSize: 10
            }
        }
    }

    Column {
        id: column
        x: 64
        y: row.showHeader ? 6 : 1
        width: row.width - x - 24
        spacing: 2

        Loader {
            active: row.showHeader
            visible: active
            width: column.width
            sourceComponent: Row {
                spacing: 8
                PlainText {
                    id: senderName
                    objectName: "senderName"
                    width: Math.min(implicitWidth, column.width * 0.6)
                    text: row.name
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    TapHandler { onTapped: Ui.openProfile(row.message.sender) }
                }
                Text {
                    objectName: "messageTime"
                    anchors.baseline: senderName.baseline
                    text: row.clock(row.message.ts)
                    color: Looks.inkMuted
                    font.pixelSize: 11
                }
                Text {
                    visible: row.message.edited
                    anchors.baseline: senderName.baseline
                    text: qsTr("(edited)")
                    color: Looks.inkMuted
                    font.pixelSize: 11
                }
                Text {
                    visible: row.message.status === "sending"
                    anchors.baseline: senderName.baseline
                    text: qsTr("sending…")
                    color: Looks.inkMuted
                    font.pixelSize: 11
                    font.italic: true
                }
            }
        }

        // The message this one answers.
        Loader {
            active: !!row.message.replyTo
            visible: active
            width: column.width
            sourceComponent: RowLayout {
                objectName: "replyHeader"
                spacing: 6
                Text { text: "↩"; color: Looks.inkMuted; font.pixelSize: 12 }
                PlainText {
                    objectName: "replyHeaderName"
                    text: row.displayName(row.message.replyTo.senderName)
                    color: Looks.inkMuted
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                PlainText {
                    objectName: "replyHeaderBody"
                    Layout.fillWidth: true
                    text: row.message.replyTo.body
                    color: Looks.inkMuted
                    font.pixelSize: 12
                }
            }
        }

        // In-place editing: Enter saves, Shift+Enter breaks the line, Escape cancels.
        Loader {
            active: row.editing
            visible: active
            width: column.width
            sourceComponent: ColumnLayout {
                spacing: 6
                ScrollView {
                    Layout.fillWidth: true
                    // Lines wrap at the box's width, so there is nothing to scroll sideways.
                    contentWidth: availableWidth
                    Layout.preferredHeight: Math.min(Math.max(editBox.implicitHeight, 3 * 20 + 12), (Window.height || 800) / 2)
                    TextArea {
                        id: editBox
                        objectName: "editBox"
                        text: row.messageList.editText
                        wrapMode: TextEdit.Wrap
                        color: Looks.ink
                        font.pixelSize: 14
                        background: Rectangle { radius: Looks.radiusSmall; color: Looks.panel; border.color: Looks.accent }
                        onTextChanged: if (row.editing) row.messageList.editText = text
                        // Focused with the caret at the end once it stands in the window.
                        function grab() { forceActiveFocus(); cursorPosition = length }
                        Component.onCompleted: Qt.callLater(grab)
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
        }

        // A picture: its thumbnail, the full picture on a click.
        Loader {
            active: !row.editing && !!row.attachment && row.attachment.isImage
            visible: active
            sourceComponent: MediaImage {
                maxWidth: Math.min(360, column.width)
                thumb: row.attachment.thumbUrl
                full: row.attachment.url
                alt: row.attachment.name
                encrypted: row.attachment.encrypted
            }
        }

        // Another file: a button with its name and size that saves it (decrypted) to downloads.
        Loader {
            active: !row.editing && !!row.attachment && !row.attachment.isImage
            visible: active
            width: Math.min(360, column.width)
            sourceComponent: FileCard {
                attachment: row.attachment
                sizeText: row.sizeText
            }
        }

        // The body (or caption), sanitised before it got here; images are never fetched from it.
        // With code blocks it comes in parts, so that long blocks can fold.
        RichBody {
            objectName: "messageBody"
            visible: !row.editing && html !== "" && row.segments.length === 0
            width: column.width
            selectable: !row.narrow
            html: row.segments.length === 0 ? row.html : ""
        }
        Repeater {
            model: row.editing ? [] : row.segments
            delegate: Loader {
                required property var modelData
                width: column.width
                sourceComponent: modelData.code ? codePart : textPart
                Component {
                    id: textPart
                    RichBody { html: modelData.html; selectable: !row.narrow }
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
                width: Math.min(420, column.width)
            }
        }

        // Reactions, each toggling mine, and the picker.
        Loader {
            active: row.message.reactions.length > 0
            visible: active
            width: column.width
            sourceComponent: Item {
                implicitHeight: reactions.implicitHeight + 2
                Flow {
                    id: reactions
                    objectName: "reactions"
                    y: 2
                    width: parent.width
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
            }
        }

        // A message that did not reach the server.
        Loader {
            active: row.message.status === "failed"
            visible: active
            sourceComponent: Row {
                objectName: "failedLine"
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("⚠ Message didn't send.")
                    color: "#e5484d"
                    font.pixelSize: 12
                }
                TextButton { objectName: "retrySend"; text: qsTr("Retry"); implicitHeight: 24; pixelSize: 12; onClicked: Chat.retrySend(row.message.id) }
                TextButton { objectName: "cancelSend"; text: qsTr("Delete"); implicitHeight: 24; pixelSize: 12; danger: true; onClicked: Chat.cancelSend(row.message.id) }
            }
        }

        // Replies in the message's thread, which the button opens.
        Loader {
            active: !!row.message.threadSummary && !!row.messageList && !row.messageList.inThread
            visible: active
            sourceComponent: Item {
                implicitWidth: threadSummary.implicitWidth
                implicitHeight: threadSummary.implicitHeight + 2
                AbstractButton {
                    id: threadSummary
                    objectName: "threadSummary"
                    readonly property int replies: row.message.threadSummary.count
                    y: 2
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
        }
    }

    // The hover toolbar over the row's top right corner, half above it, so that a one-line row
    // holds it whole.
    Loader {
        active: row.hovered && !row.editing && row.message.status !== "sending"
        anchors.right: parent.right
        anchors.rightMargin: 20
        y: -14
        z: 2
        sourceComponent: MessageToolbar {
            message: row.message
            messageList: row.messageList
        }
    }
}
