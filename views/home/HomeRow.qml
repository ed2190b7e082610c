import QtQuick
import QtQuick.Layouts
import Quillo.Stores 1.0

// "Home" (or "All branches") in the tree skins: the tree picture and the home badge.
Rectangle {
    id: row

    property string label: qsTr("Home")
    property bool marked: Chat.activeSpaceId === "home"
    signal pressed()

    implicitHeight: 38
    radius: Looks.radiusSmall
    color: marked ? Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.22) : (hover.hovered ? Looks.elevated : "transparent")
    HoverHandler { id: hover }
    TapHandler { onTapped: row.pressed() }
    Accessible.role: Accessible.Button
    Accessible.name: label

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 8
        LifeTree { ring: false; implicitWidth: 24; implicitHeight: 24 }
        Text { Layout.fillWidth: true; text: row.label; color: Looks.ink; font.pixelSize: 14; font.weight: Font.DemiBold }
        CountBadge { objectName: "homeBadge"; count: Chat.homeBadge.total }
    }
}
