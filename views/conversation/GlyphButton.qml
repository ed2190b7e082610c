import QtQuick
import QtQuick.Controls.Basic
import Quillo.Stores 1.0

// A small glyph button with a tooltip; Enter and Space press it too.
AbstractButton {
    id: control

    property string glyph: ""
    property string tip: ""
    property color glyphColor: Looks.inkMuted
    property int glyphSize: 15
    property bool highlighted: false
    // The glyph inside a small circle (a letter standing for an icon).
    property bool ring: false

    implicitWidth: 28
    implicitHeight: 28
    focusPolicy: Qt.TabFocus
    Accessible.name: tip !== "" ? tip : glyph
    hoverEnabled: true

    ToolTip.visible: hovered && tip !== ""
    ToolTip.text: tip
    ToolTip.delay: 500

    background: Rectangle {
        radius: Looks.radiusSmall
        color: control.highlighted || control.hovered || control.visualFocus ? Looks.elevated : "transparent"
    }
    contentItem: Text {
        Rectangle {
            visible: control.ring
            anchors.centerIn: parent
            width: 18
            height: 18
            radius: 9
            color: "transparent"
            border.width: 1.5
            border.color: parent.color
        }
        font.bold: control.ring
        text: control.glyph
        color: control.highlighted ? Looks.accent : control.glyphColor
        font.pixelSize: control.glyphSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
