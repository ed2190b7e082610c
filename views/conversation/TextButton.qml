import QtQuick
import QtQuick.Controls.Basic
import Quillo.Stores 1.0

// A labelled button; `primary` fills it with the accent colour.
AbstractButton {
    id: control

    property bool primary: false
    property bool danger: false
    property int pixelSize: 13

    implicitWidth: label.implicitWidth + 24
    implicitHeight: 30
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.name: text

    background: Rectangle {
        radius: Looks.radiusSmall
        color: control.primary ? (control.danger ? "#c62828" : (control.hovered ? Looks.accentHover : Looks.accent))
            : (control.hovered || control.visualFocus ? Looks.elevated : Looks.panel)
        border.width: control.primary ? 0 : 1
        border.color: Looks.divider
    }
    contentItem: Text {
        id: label
        text: control.text
        color: control.primary ? "white" : (control.danger ? "#e53935" : Looks.ink)
        font.pixelSize: control.pixelSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
