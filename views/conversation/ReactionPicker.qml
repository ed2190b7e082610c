import QtQuick
import Quillo.App
import Quillo.Conversation
import Quillo.Stores 1.0

// The emoji picker floating by the button that opened it: under it when there is room below
// (always above it with `above`). Escape or a press outside closes it.
Item {
    id: picker

    property Item anchorItem: null
    property bool opened: false
    property bool above: false
    // Near the bottom centre of the window instead (opened from the touch action sheet).
    property bool atBottom: false
    property string panelName: "reactionPicker"
    signal chosen(string key)
    signal closed()

    function open() {
        opened = true
        panel.reset()
    }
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

    EmojiPicker {
        id: panel
        objectName: picker.panelName
        parent: picker.opened ? picker.Window.contentItem : picker
        visible: picker.opened
        z: 100
        x: {
            if (picker.atBottom && parent) return Math.max(8, Math.round((parent.width - 332) / 2))
            if (!picker.anchorItem || !parent) return 0
            const p = picker.anchorItem.mapToItem(parent, 0, 0)
            return Math.max(8, Math.min(p.x, parent.width - 332))
        }
        y: {
            if (picker.atBottom && parent) return Math.max(8, parent.height - 360)
            if (!picker.anchorItem || !parent) return 0
            const p = picker.anchorItem.mapToItem(parent, 0, 0)
            const bottom = p.y + picker.anchorItem.height
            return !picker.above && bottom + 338 <= parent.height ? bottom + 6 : Math.max(8, p.y - 338)
        }
        onSelect: (emoji) => picker.chosen(emoji)
    }
}
