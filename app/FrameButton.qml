import QtQuick
import QtQuick.Controls.Basic
import Quillo.Stores 1.0

// A button in the frame's colours: accent for the main action, the mention red when
// destructive, otherwise a quiet outline on the given surface.
Button {
    id: control

    property bool primary: false
    property bool danger: false
    property var surface: Looks

    implicitHeight: 34
    leftPadding: 14
    rightPadding: 14
    font.pixelSize: 14
    font.weight: Font.DemiBold

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.primary || control.danger ? "#ffffff" : control.surface.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: Looks.radiusSmall
        color: control.danger ? Looks.mention
             : control.primary ? (control.hovered ? Looks.accentHover : Looks.accent)
             : (control.hovered ? control.surface.elevated : "transparent")
        border.width: control.primary || control.danger ? 0 : 1
        border.color: control.surface.divider
        opacity: control.enabled ? 1 : 0.5
    }
}
