import QtQuick
import Quillo.App
import Quillo.Stores 1.0

// The quick reaction picker: a floating panel of the usual reactions under the button that
// opened it (above it when there is no room below). Escape or a press outside closes it.
Item {
    id: picker

    property Item anchorItem: null
    property bool opened: false
    readonly property var choices: ["👍", "❤️", "😂", "🎉", "😮", "😢", "🙏", "🔥"]
    signal chosen(string key)
    signal closed()

    function open() { opened = true }
    function close() {
        if (!opened)
            return
        opened = false
        closed()
    }

    OverlayGuard { active: picker.opened; onCloseRequested: picker.close() }

    MouseArea {
        parent: picker.opened ? picker.Window.contentItem : picker
        visible: picker.opened
        anchors.fill: parent
        z: 99
        onPressed: picker.close()
    }

    Rectangle {
        objectName: "reactionPicker"
        parent: picker.opened ? picker.Window.contentItem : picker
        visible: picker.opened
        z: 100
        width: row.implicitWidth + 12
        height: row.implicitHeight + 12
        radius: Looks.radiusMedium
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider
        x: {
            if (!picker.anchorItem || !parent) return 0
            const p = picker.anchorItem.mapToItem(parent, 0, 0)
            return Math.max(8, Math.min(p.x, parent.width - width - 8))
        }
        y: {
            if (!picker.anchorItem || !parent) return 0
            const p = picker.anchorItem.mapToItem(parent, 0, 0)
            const below = p.y + picker.anchorItem.height + 6
            return below + height <= parent.height ? below : Math.max(8, p.y - height - 6)
        }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 2
            Repeater {
                model: picker.choices
                delegate: GlyphButton {
                    required property string modelData
                    objectName: "pick_" + modelData
                    glyph: modelData
                    glyphSize: 18
                    implicitWidth: 34
                    implicitHeight: 34
                    glyphColor: Looks.ink
                    onClicked: picker.chosen(modelData)
                }
            }
        }
    }
}
