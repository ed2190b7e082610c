import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.Stores 1.0

// The message editor under the conversation. The text is written in the Markdown dialect the
// chat client formats (the toolbar wraps the selection in its marks); Enter sends, Shift+Enter
// breaks the line. It keeps a draft per room through the chat store and sends typing notices.
Rectangle {
    id: composer

    property string roomId: ""
    property string placeholder: ""
    property bool enableDrafts: true
    property string draftRoom: "" // the room whose text the editor holds
    property double lastTyping: 0
    readonly property bool empty: editor.text.trim() === ""
    readonly property bool toolbarShown: editor.activeFocus || !empty
    signal send(string text)

    // Drafts are stored as the editor document: paragraphs of text, one per line.
    function toDocument(text) {
        const lines = text.split("\n")
        return JSON.stringify({ type: "doc", content: lines.map(function (line) {
            return line === "" ? { type: "paragraph" } : { type: "paragraph", content: [{ type: "text", text: line }] }
        }) })
    }
    function inline(nodes) {
        let out = ""
        for (const n of (nodes || [])) {
            if (n.type === "text") out += n.text || ""
            else if (n.type === "hardBreak") out += "\n"
            else if (n.type === "mention") out += n.attrs && n.attrs.id ? n.attrs.id : "@" + ((n.attrs && n.attrs.label) || "")
        }
        return out
    }
    function blocks(nodes) {
        return (nodes || []).map(function (b) {
            if (b.type === "codeBlock") return "```\n" + inline(b.content) + "\n```"
            if (b.type === "blockquote") return blocks(b.content).split("\n").map(l => "> " + l).join("\n")
            return inline(b.content)
        }).join("\n")
    }
    function fromDocument(json) {
        if (!json) return ""
        try {
            const doc = JSON.parse(json)
            return doc && doc.type === "doc" ? blocks(doc.content) : ""
        } catch (e) {
            return ""
        }
    }
    function storeDraft(room) {
        if (!enableDrafts || room === "")
            return
        Chat.setDraft(room, empty ? "" : toDocument(editor.text))
    }
    function loadDraft(room) {
        editor.text = enableDrafts && room !== "" ? fromDocument(Chat.getDraft(room)) : ""
        editor.cursorPosition = editor.length
    }
    function submit() {
        const text = editor.text.trim()
        if (text === "")
            return
        composer.send(text)
        editor.text = ""
        draftTimer.stop()
        if (enableDrafts)
            Chat.setDraft(roomId, "")
        Chat.sendTyping(false)
        lastTyping = 0
    }
    // Wraps the selection (or the caret) in a mark of the Markdown dialect.
    function wrap(before, after) {
        const start = editor.selectionStart, end = editor.selectionEnd
        const selected = editor.getText(start, end)
        editor.remove(start, end)
        editor.insert(start, before + selected + after)
        editor.select(start + before.length, start + before.length + selected.length)
        editor.forceActiveFocus()
    }
    function quoteSelection() {
        const start = editor.selectionStart, end = editor.selectionEnd
        const selected = editor.getText(start, end)
        editor.remove(start, end)
        editor.insert(start, selected.split("\n").map(l => "> " + l).join("\n"))
        editor.forceActiveFocus()
    }

    onRoomIdChanged: {
        draftTimer.stop()
        storeDraft(draftRoom)
        draftRoom = roomId
        loadDraft(roomId)
        editor.focus = false
        lastTyping = 0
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

    Timer {
        id: draftTimer
        interval: 400
        onTriggered: composer.storeDraft(composer.draftRoom)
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
                            { key: "bold", title: qsTr("Bold (⌘B)"), label: "B", before: "**", after: "**" },
                            { key: "italic", title: qsTr("Italic (⌘I)"), label: "I", before: "*", after: "*" },
                            { key: "underline", title: qsTr("Underline (⌘U)"), label: "U", before: "__", after: "__" },
                            { key: "strike", title: qsTr("Strikethrough"), label: "S", before: "~~", after: "~~" },
                            { key: "code", title: qsTr("Inline code"), label: "</>", before: "`", after: "`" },
                            { key: "codeBlock", title: qsTr("Code block"), label: "{ }", before: "```\n", after: "\n```" },
                            { key: "blockquote", title: qsTr("Quote"), label: "\u201C", before: "", after: "" }
                        ]
                        delegate: GlyphButton {
                            required property var modelData
                            objectName: "format_" + modelData.key
                            glyph: modelData.label
                            tip: modelData.title
                            glyphSize: 13
                            focusPolicy: Qt.NoFocus
                            onClicked: modelData.key === "blockquote" ? composer.quoteSelection()
                                : composer.wrap(modelData.before, modelData.after)
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4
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
                                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                        && !(event.modifiers & Qt.ShiftModifier)) {
                                    composer.submit()
                                    event.accepted = true
                                }
                            }
                            onTextChanged: {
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
                        enabled: !composer.empty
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
