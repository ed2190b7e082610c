import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Home
import Quillo.Stores 1.0

// One field over rooms, public rooms, people and loaded messages.
Item {
    id: palette

    objectName: "commandPalette"
    anchors.fill: parent
    z: 60

    CommandSearch {
        id: search
        objectName: "commandSearch"
        chat: Chat
        query: field.text
    }

    function close() { Ui.closeCommand() }
    function openResult(r) {
        if (!r)
            return
        close()
        Router.go("home")
        if (r.type === "room")
            Chat.selectRoom(r.id)
        else if (r.type === "person")
            Chat.startDM(r.id, function(error) { if (error) Ui.showAlert(qsTr("Couldn’t start the conversation: %1").arg(error)) })
        else if (r.type === "public")
            Chat.joinPublicRoom(r.id, function(error) { if (error) Ui.showAlert(qsTr("Couldn’t join: %1").arg(error)) })
    }
    function openHit(hit) {
        close()
        Router.go("home")
        Chat.openSearchResult(hit.roomId, hit.eventId)
    }

    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.45
        MouseArea { anchors.fill: parent; onPressed: palette.close() }
    }

    Rectangle {
        id: card
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(16, parent.height * 0.12)
        width: Math.min(620, parent.width - 24)
        height: Math.min(parent.height - y - 16, column.implicitHeight + 16)
        radius: Looks.radiusLarge
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider
        clip: true
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                TextField {
                    id: field
                    objectName: "paletteField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Search messages, or jump to a conversation, DM, or person…")
                    focus: true
                    background: Item {}
                    color: Looks.overlay.ink
                    font.pixelSize: 15
                    Keys.onDownPressed: search.moveHighlight(1)
                    Keys.onUpPressed: search.moveHighlight(-1)
                    Keys.onReturnPressed: palette.openResult(search.highlighted())
                    Keys.onEnterPressed: palette.openResult(search.highlighted())
                    Component.onCompleted: forceActiveFocus()
                }
                Text { text: qsTr("esc"); color: Looks.overlay.inkMuted; font.pixelSize: 11 }
                IconButton { objectName: "paletteClose"; glyph: "✕"; tip: qsTr("Close search"); onClicked: palette.close() }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Looks.overlay.divider }

            Repeater {
                model: search.results
                delegate: Rectangle {
                    id: result
                    required property var modelData
                    required property int index
                    objectName: "paletteResult_" + index
                    Layout.fillWidth: true
                    implicitHeight: 40
                    radius: Looks.radiusSmall
                    color: search.highlight === index ? Looks.overlay.elevated : "transparent"
                    HoverHandler { onHoveredChanged: if (hovered) search.highlight = result.index }
                    TapHandler { onTapped: palette.openResult(result.modelData) }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 8
                        readonly property bool hash: modelData.type !== "person" && !modelData.isDirect && !modelData.isSpace
                        Text { visible: parent.hash; text: "#"; color: Looks.overlay.inkMuted; font.pixelSize: 16; Layout.preferredWidth: 26; horizontalAlignment: Text.AlignHCenter }
                        Avatar {
                            visible: !parent.hash
                            size: 26
                            shape: modelData.isSpace ? "rounded" : "round"
                            name: modelData.label
                            seed: modelData.id
                            src: modelData.avatarUrl
                        }
                        PlainLabel { Layout.maximumWidth: 260; text: modelData.label; color: Looks.overlay.ink }
                        Text { visible: modelData.isSpace; text: qsTr("Space"); color: Looks.accent; font.pixelSize: 11 }
                        PlainLabel { Layout.fillWidth: true; text: modelData.sub; color: Looks.overlay.inkMuted; font.pixelSize: 12 }
                        Text {
                            text: modelData.type === "public" ? qsTr("Join")
                                : modelData.isSpace ? ""
                                : modelData.type === "person" ? qsTr("Person")
                                : modelData.isDirect ? qsTr("DM") : qsTr("Conversation")
                            color: Looks.overlay.inkMuted
                            font.pixelSize: 11
                        }
                    }
                }
            }

            Text {
                visible: search.messages.length > 0
                topPadding: 6
                leftPadding: 8
                text: qsTr("Messages")
                color: Looks.overlay.inkMuted
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
            Repeater {
                model: search.messages
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "paletteHit_" + index
                    Layout.fillWidth: true
                    implicitHeight: hitColumn.implicitHeight + 10
                    radius: Looks.radiusSmall
                    color: hitHover.hovered ? Looks.overlay.elevated : "transparent"
                    HoverHandler { id: hitHover }
                    TapHandler { onTapped: palette.openHit(modelData) }
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 5
                        anchors.leftMargin: 8
                        spacing: 8
                        Avatar { Layout.alignment: Qt.AlignTop; size: 26; name: modelData.senderName; seed: modelData.sender; src: modelData.avatarUrl }
                        ColumnLayout {
                            id: hitColumn
                            Layout.fillWidth: true
                            spacing: 1
                            RowLayout {
                                spacing: 4
                                PlainLabel { text: modelData.senderName; font.weight: Font.DemiBold; color: Looks.overlay.ink; font.pixelSize: 13 }
                                Text { text: qsTr("in"); color: Looks.overlay.inkMuted; font.pixelSize: 12 }
                                PlainLabel { Layout.maximumWidth: 200; text: modelData.roomName; color: Looks.overlay.inkMuted; font.pixelSize: 12 }
                                Text { text: new Date(modelData.ts).toLocaleDateString(Qt.locale(), "MMM d"); color: Looks.overlay.inkMuted; font.pixelSize: 11 }
                            }
                            PlainLabel { Layout.fillWidth: true; text: modelData.body; color: Looks.overlay.ink; font.pixelSize: 13 }
                        }
                    }
                }
            }
            Text {
                objectName: "paletteEmpty"
                visible: search.results.length === 0 && search.messages.length === 0
                Layout.fillWidth: true
                padding: 12
                wrapMode: Text.Wrap
                text: field.text.trim().length < 2 ? qsTr("Type to search messages, conversations, DMs, and people…") : qsTr("No matches.")
                color: Looks.overlay.inkMuted
                font.pixelSize: 13
            }
        }
    }
}
