import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// A sheet rising from the bottom of the narrow home over a dimmed backdrop. A press on the
// backdrop or Escape closes it; the choices inside close it themselves before they act.
Item {
    id: sheet

    property bool open: false
    default property alias content: column.data

    anchors.fill: parent
    z: 100
    visible: open

    OverlayGuard { active: sheet.open; onCloseRequested: sheet.open = false }
    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.45
        MouseArea { anchors.fill: parent; onPressed: sheet.open = false }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(column.implicitHeight + 24, sheet.height - 48)
        radius: Looks.radiusLarge
        color: Looks.overlay.panel
        MouseArea { anchors.fill: parent }
        Flickable {
            anchors.fill: parent
            anchors.margins: 12
            clip: true
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: column
                width: parent.width
                spacing: 4
            }
        }
    }
}
