import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.Stores 1.0

// One choice of a small menu.
AbstractButton {
    id: row

    property bool danger: false
    signal activated()

    Layout.fillWidth: true
    implicitHeight: 32
    hoverEnabled: true
    onClicked: activated()
    background: Rectangle {
        radius: Looks.radiusSmall
        color: row.hovered ? Looks.overlay.elevated : "transparent"
    }
    contentItem: Text {
        leftPadding: 8
        text: row.text
        color: row.danger ? Looks.mention : Looks.overlay.ink
        font.pixelSize: 14
        verticalAlignment: Text.AlignVCenter
    }
}
