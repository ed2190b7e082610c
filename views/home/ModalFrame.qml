import QtQuick
import Quillo.App
import Quillo.Stores 1.0

// A dim backdrop with a centred card; a press on the backdrop or Escape asks to close.
Item {
    id: modal

    property real cardWidth: 420
    default property alias content: body.data
    signal closeRequested()

    anchors.fill: parent
    z: 50

    OverlayGuard { onCloseRequested: modal.closeRequested() }

    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.45
        MouseArea { anchors.fill: parent; onPressed: modal.closeRequested() }
    }
    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(modal.cardWidth, modal.width - 32)
        height: body.childrenRect.height + body.childrenRect.y + 20
        radius: Looks.radiusLarge
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider
        MouseArea { anchors.fill: parent } // presses on the card stay on it
        Item {
            id: body
            width: card.width
        }
    }
}
