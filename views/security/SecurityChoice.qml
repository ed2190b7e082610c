import QtQuick
import QtQuick.Layouts
import Quillo.Stores 1.0

// A choice of the security dialog: a title and what it does, the whole row clickable.
Rectangle {
    id: choice

    property string title
    property string detail
    property bool large: false
    signal clicked()

    implicitHeight: column.implicitHeight + (large ? 24 : 16)
    radius: Looks.radiusSmall
    color: area.containsMouse ? Looks.overlay.elevated : "transparent"
    border.color: Looks.overlay.divider

    ColumnLayout {
        id: column
        anchors.verticalCenter: parent.verticalCenter
        x: 12
        width: parent.width - 24
        spacing: 2
        Text {
            Layout.fillWidth: true
            text: choice.title
            color: Looks.overlay.ink
            font.pixelSize: choice.large ? 15 : 14
            font.weight: Font.DemiBold
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: choice.detail
            color: Looks.overlay.inkMuted
            font.pixelSize: 12
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: choice.clicked()
    }
}
