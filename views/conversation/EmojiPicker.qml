import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Conversation
import Quillo.Stores 1.0

// Emoji by category or by search, the frequently used ones first. A choice moves to the front
// of the frequently used list and is emitted with `select`.
Rectangle {
    id: picker

    signal select(string emoji)
    // "frequent" or a category's id.
    property string tab: "frequent"
    readonly property string query: search.text.trim().toLowerCase()
    readonly property var shown: query !== "" ? EmojiCatalog.search(query)
        : tab === "frequent" ? (FrequentEmoji.list.length > 0 ? FrequentEmoji.list : EmojiCatalog.defaults)
        : EmojiCatalog.items(tab)

    // Back to the start: the frequently used tab, no search, the field focused.
    function reset() {
        search.text = ""
        tab = "frequent"
        search.forceActiveFocus()
    }
    function choose(emoji) {
        FrequentEmoji.use(emoji)
        picker.select(emoji)
    }

    objectName: "emojiPicker"
    width: 320
    height: 330
    radius: Looks.radiusMedium
    color: Looks.overlay.panel
    border.color: Looks.overlay.divider

    // Presses inside stay inside.
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        TextField {
            id: search
            objectName: "emojiSearch"
            Layout.fillWidth: true
            placeholderText: qsTr("Search emoji")
            color: Looks.overlay.ink
            placeholderTextColor: Looks.overlay.inkMuted
            font.pixelSize: 13
            background: Rectangle { radius: Looks.radiusSmall; color: Looks.overlay.app; border.color: Looks.overlay.divider }
            Keys.onReturnPressed: if (picker.shown.length > 0) picker.choose(picker.shown[0])
        }

        Row {
            visible: picker.query === ""
            spacing: 2
            GlyphButton {
                objectName: "emojiTab_frequent"
                glyph: "🕘"
                tip: qsTr("Frequently used")
                highlighted: picker.tab === "frequent"
                implicitWidth: 32
                onClicked: picker.tab = "frequent"
            }
            Repeater {
                model: EmojiCatalog.categories
                delegate: GlyphButton {
                    required property var modelData
                    objectName: "emojiTab_" + modelData.id
                    glyph: modelData.icon
                    tip: modelData.label
                    highlighted: picker.tab === modelData.id
                    implicitWidth: 32
                    onClicked: picker.tab = modelData.id
                }
            }
        }

        Text {
            objectName: "emojiResultCount"
            visible: picker.query !== ""
            text: picker.shown.length === 1 ? qsTr("1 result") : qsTr("%1 results").arg(picker.shown.length)
            color: Looks.overlay.inkMuted
            font.pixelSize: 11
        }

        GridView {
            id: grid
            objectName: "emojiGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            cellWidth: 34
            cellHeight: 34
            model: picker.shown
            boundsBehavior: Flickable.StopAtBounds
            delegate: GlyphButton {
                required property string modelData
                objectName: "pick_" + modelData
                width: 34
                height: 34
                glyph: modelData
                glyphSize: 20
                glyphColor: Looks.overlay.ink
                onClicked: picker.choose(modelData)
            }
            Text {
                objectName: "noEmojiFound"
                anchors.centerIn: parent
                visible: picker.query !== "" && picker.shown.length === 0
                text: qsTr("No emoji found")
                color: Looks.overlay.inkMuted
                font.pixelSize: 13
            }
        }
    }
}
