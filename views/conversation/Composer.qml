import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillo.Conversation
import Quillo.Stores 1.0

// The message editor under the conversation: rich text (marks, quotes, code blocks, mentions)
// sent as the Markdown dialect the chat client formats. Enter sends, Shift+Enter breaks the
// line. It keeps a draft per room through the chat store and sends typing notices.
Rectangle {
    id: composer

    property string roomId: ""
    property string placeholder: ""
    property bool enableDrafts: true
    property string draftRoom: "" // the room whose text the editor holds
    property double lastTyping: 0
    property bool loadingDraft: false // a draft coming in is not typing
    readonly property bool empty: editor.text.trim() === ""
    // The file waiting for its caption and the send button ("" when none).
    property url attachment: ""
    property bool attachmentSending: false
    property string attachmentError: ""
    readonly property bool hasAttachment: attachment.toString() !== ""
    readonly property bool toolbarShown: editor.activeFocus || !empty || emojiPicker.opened || hasAttachment
    signal send(string text)

    // What Enter would send.
    function markdown() {
        return rich.markdown()
    }
    // Drafts are the editor's document as its node tree (JSON); an empty editor keeps none.
    function storeDraft(room) {
        if (!enableDrafts || room === "")
            return
        Chat.setDraft(room, empty ? "" : rich.toJson())
    }
    function loadDraft(room) {
        loadingDraft = true
        rich.load(enableDrafts && room !== "" ? Chat.getDraft(room) : "")
        loadingDraft = false
        editor.cursorPosition = editor.length
    }
    // The "@" or "#" word being typed at the caret (after a space or at a line's start), or null.
    function triggerAtCaret() {
        const before = editor.getText(0, editor.cursorPosition)
        const m = /(^|\s)([@#])([^\s@#]*)$/.exec(before)
        if (!m)
            return null
        const start = editor.cursorPosition - m[3].length - 1
        // The caret just after a mention is not a new one being typed.
        return rich.inMention(start) ? null : { kind: m[2], query: m[3].toLowerCase(), start: start }
    }
    function updateSuggestions() {
        const t = triggerAtCaret()
        if (!t) {
            suggestions.items = []
            return
        }
        const found = t.kind === "@"
            ? Chat.activeMembers().filter(m => m.label.toLowerCase().includes(t.query) || m.id.toLowerCase().includes(t.query))
            : Chat.activeChannels().filter(c => c.label.toLowerCase().includes(t.query))
        suggestions.kind = t.kind
        suggestions.start = t.start
        suggestions.items = found.slice(0, 8)
    }
    // The trigger and query become a mention of the person or conversation, then a space.
    function chooseSuggestion(item) {
        const caret = rich.insertMention(suggestions.start, editor.cursorPosition, suggestions.kind, item.id, item.label)
        editor.cursorPosition = caret
        suggestions.items = []
        editor.forceActiveFocus()
    }
    function refuseFile(url) {
        const name = decodeURIComponent(url.toString().split("/").pop())
        Ui.showAlert("\u201C" + name + "\u201D" + qsTr(" — that file type isn't allowed. You can change accepted types in Settings."))
    }
    // Files picked or pasted: one waits for its caption; several go at once without one (the
    // refused ones are skipped silently).
    function takeFiles(urls) {
        if (urls.length === 1) {
            if (!Ui.isFileAllowed(urls[0]))
                return refuseFile(urls[0])
            dropAttachment()
            attachment = urls[0]
            editor.forceActiveFocus()
            return
        }
        for (const url of urls) {
            if (Ui.isFileAllowed(url))
                Chat.sendFile(url, "")
        }
    }
    // Files dropped on the conversation: each allowed one at once, an alert for each other.
    function dropFiles(urls) {
        for (const url of urls) {
            if (Ui.isFileAllowed(url))
                Chat.sendFile(url, "")
            else
                refuseFile(url)
        }
    }
    function dropAttachment() {
        attachment = ""
        attachmentError = ""
        attachmentSending = false
    }
    // The text becomes the caption; a failed upload keeps the file (and gives the caption back).
    function sendAttachment() {
        const caption = rich.markdown()
        const written = rich.toJson()
        const file = attachment
        const fileText = attachment.toString()
        const room = roomId
        attachmentSending = true
        attachmentError = ""
        rich.clear()
        draftTimer.stop()
        if (enableDrafts)
            Chat.setDraft(room, "")
        Chat.sendTyping(false)
        lastTyping = 0
        Chat.sendFile(file, caption, function (error) {
            if (composer.attachment.toString() !== fileText)
                return
            composer.attachmentSending = false
            if (error) {
                composer.attachmentError = error
                if (composer.empty)
                    rich.load(written)
            } else {
                composer.attachment = ""
            }
        })
    }
    function submit() {
        if (hasAttachment) {
            if (!attachmentSending)
                sendAttachment()
            return
        }
        const text = rich.markdown()
        if (text === "")
            return
        composer.send(text)
        rich.clear()
        draftTimer.stop()
        if (enableDrafts)
            Chat.setDraft(roomId, "")
        Chat.sendTyping(false)
        lastTyping = 0
    }
    // A toolbar button or shortcut: the mark or block goes on or off at the caret or selection.
    function toggleFormat(key) {
        rich.toggle(key)
        editor.forceActiveFocus()
    }
    // The standard shortcuts of the marks and blocks.
    function formatForKey(event) {
        if (event.matches(StandardKey.Bold)) return "bold"
        if (event.matches(StandardKey.Italic)) return "italic"
        if (event.matches(StandardKey.Underline)) return "underline"
        const mods = event.modifiers & (Qt.ControlModifier | Qt.ShiftModifier | Qt.AltModifier)
        if (mods === Qt.ControlModifier && event.key === Qt.Key_E) return "code"
        if (mods === (Qt.ControlModifier | Qt.ShiftModifier) && event.key === Qt.Key_X) return "strike"
        if (mods === (Qt.ControlModifier | Qt.ShiftModifier) && event.key === Qt.Key_B) return "blockquote"
        if (mods === (Qt.ControlModifier | Qt.AltModifier) && event.key === Qt.Key_C) return "codeBlock"
        return ""
    }

    onRoomIdChanged: {
        draftTimer.stop()
        storeDraft(draftRoom)
        draftRoom = roomId
        loadDraft(roomId)
        editor.focus = false
        lastTyping = 0
        dropAttachment()
    }
    Component.onCompleted: {
        draftRoom = roomId
        loadDraft(roomId)
    }
    Component.onDestruction: storeDraft(draftRoom)

    // A reply being prepared takes the focus to the editor.
    Connections {
        target: Chat
        function onActiveRoomChanged() { if (Chat.replyingTo) editor.forceActiveFocus() }
    }

    ComposerDocument {
        id: rich
        textDocument: editor.textDocument
        cursorPosition: editor.cursorPosition
        selectionStart: editor.selectionStart
        selectionEnd: editor.selectionEnd
        accent: Looks.accent
        codeBackground: Qt.rgba(Looks.inkMuted.r, Looks.inkMuted.g, Looks.inkMuted.b, 0.15)
    }

    Timer {
        id: draftTimer
        interval: 400
        onTriggered: composer.storeDraft(composer.draftRoom)
    }

    // Floats just above the caret.
    MentionSuggestions {
        id: suggestions
        property int start: 0
        z: 50
        readonly property rect caret: editor.cursorRectangle
        x: Math.max(0, Math.min(editor.mapToItem(composer, caret.x, 0).x, composer.width - width))
        y: editor.mapToItem(composer, 0, caret.y).y - height - 6
        onChosen: (item) => composer.chooseSuggestion(item)
    }

    FileDialog {
        id: fileDialog
        fileMode: FileDialog.OpenFiles
        onAccepted: composer.takeFiles(selectedFiles)
    }

    // The chosen emoji goes in at the caret.
    ReactionPicker {
        id: emojiPicker
        panelName: "composerEmojiPicker"
        above: true
        anchorItem: emojiButton
        onChosen: (emoji) => {
            const at = editor.selectionStart
            editor.remove(editor.selectionStart, editor.selectionEnd)
            editor.insert(at, emoji)
            editor.cursorPosition = at + emoji.length
            close()
            editor.forceActiveFocus()
        }
    }

    implicitHeight: layout.implicitHeight + 16
    color: Looks.app

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 4
        anchors.bottomMargin: 8
        spacing: 4

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: box.implicitHeight
            radius: Looks.radiusMedium
            color: Looks.panel
            border.color: editor.activeFocus ? Looks.accent : Looks.divider

            ColumnLayout {
                id: box
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0

                Row {
                    objectName: "composerToolbar"
                    visible: composer.toolbarShown
                    Layout.leftMargin: 6
                    Layout.topMargin: 4
                    spacing: 2
                    Repeater {
                        model: [
                            { key: "bold", title: qsTr("Bold (⌘B)"), label: "B" },
                            { key: "italic", title: qsTr("Italic (⌘I)"), label: "I" },
                            { key: "underline", title: qsTr("Underline (⌘U)"), label: "U" },
                            { key: "strike", title: qsTr("Strikethrough"), label: "S" },
                            { key: "code", title: qsTr("Inline code"), label: "</>" },
                            { key: "codeBlock", title: qsTr("Code block"), label: "{ }" },
                            { key: "blockquote", title: qsTr("Quote"), label: "\u201C" }
                        ]
                        delegate: GlyphButton {
                            required property var modelData
                            objectName: "format_" + modelData.key
                            glyph: modelData.label
                            tip: modelData.title
                            glyphSize: 13
                            focusPolicy: Qt.NoFocus
                            highlighted: rich.active.indexOf(modelData.key) >= 0
                            onClicked: composer.toggleFormat(modelData.key)
                        }
                    }
                    GlyphButton {
                        id: emojiButton
                        objectName: "composerEmoji"
                        glyph: "😀"
                        tip: qsTr("Emoji")
                        glyphSize: 14
                        focusPolicy: Qt.NoFocus
                        onClicked: emojiPicker.opened ? emojiPicker.close() : emojiPicker.open()
                    }
                }

                AttachmentTray {
                    visible: composer.hasAttachment
                    Layout.fillWidth: true
                    Layout.margins: 6
                    file: composer.attachment
                    sending: composer.attachmentSending
                    error: composer.attachmentError
                    onRemoved: composer.dropAttachment()
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    GlyphButton {
                        objectName: "attachButton"
                        Layout.leftMargin: 6
                        glyph: "📎"
                        tip: qsTr("Attach a file")
                        onClicked: fileDialog.open()
                    }
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(Math.max(editor.implicitHeight, 40), 200)
                        TextArea {
                            id: editor
                            objectName: "composerInput"
                            placeholderText: composer.placeholder !== "" ? composer.placeholder : qsTr("Message")
                            placeholderTextColor: Looks.inkMuted
                            color: Looks.ink
                            selectionColor: Looks.accent
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            font.pixelSize: 14
                            font.family: Looks.fontFamily
                            background: null
                            Accessible.name: placeholderText
                            Keys.onPressed: (event) => {
                                if (suggestions.visible) {
                                    if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                                        suggestions.move(event.key === Qt.Key_Down ? 1 : -1)
                                        event.accepted = true
                                        return
                                    }
                                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Tab) {
                                        composer.chooseSuggestion(suggestions.items[suggestions.index])
                                        event.accepted = true
                                        return
                                    }
                                    if (event.key === Qt.Key_Escape) {
                                        suggestions.items = []
                                        event.accepted = true
                                        return
                                    }
                                }
                                // A pasted file (or picture) becomes the attachment instead of text;
                                // a web address pasted over a selection links it.
                                if (event.matches(StandardKey.Paste)) {
                                    const files = Clipboard.files()
                                    if (files.length > 0) {
                                        composer.takeFiles([files[0]])
                                        event.accepted = true
                                    } else if (editor.selectionStart !== editor.selectionEnd
                                            && rich.setLink(editor.selectionStart, editor.selectionEnd, Clipboard.text().trim())) {
                                        editor.cursorPosition = editor.selectionEnd
                                        event.accepted = true
                                    }
                                    return
                                }
                                const format = composer.formatForKey(event)
                                if (format !== "") {
                                    composer.toggleFormat(format)
                                    event.accepted = true
                                    return
                                }
                                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                        && !(event.modifiers & Qt.ShiftModifier)) {
                                    composer.submit()
                                    event.accepted = true
                                }
                            }
                            onCursorPositionChanged: composer.updateSuggestions()
                            onTextChanged: {
                                if (composer.loadingDraft)
                                    return
                                if (composer.enableDrafts && composer.draftRoom === composer.roomId)
                                    draftTimer.restart()
                                const now = Date.now()
                                if (!composer.empty && now - composer.lastTyping > 3000) {
                                    composer.lastTyping = now
                                    Chat.sendTyping(true)
                                }
                            }
                        }
                    }
                    GlyphButton {
                        objectName: "sendButton"
                        Layout.rightMargin: 6
                        glyph: "➤"
                        glyphSize: 16
                        glyphColor: enabled ? Looks.accent : Looks.inkMuted
                        tip: qsTr("Send")
                        Accessible.name: qsTr("Send")
                        enabled: (!composer.empty || composer.hasAttachment) && !composer.attachmentSending
                        onClicked: composer.submit()
                    }
                }
            }
        }

        Text {
            objectName: "composerHint"
            textFormat: Text.StyledText
            text: qsTr("<b>@</b> to mention · <b>#</b> to link a conversation · <b>Enter</b> to send")
            color: Looks.inkMuted
            font.pixelSize: 11
        }
    }
}
