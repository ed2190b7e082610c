import QtQuick
import QtQuick.Controls.Basic
import Quillo.Stores 1.0

// A square of the spaces rail with its mark and badge.
Item {
    id: button

    property string tip: ""
    property bool active: false
    property int badgeCount: 0
    property string badgeText: ""
    property bool dot: false
    default property alias content: face.data
    signal pressed()

    width: Math.min(64, (parent ? parent.width : 72) - 12)
    height: width
    Accessible.role: Accessible.Button
    Accessible.name: tip

    Rectangle {
        id: face
        anchors.fill: parent
        radius: Looks.radiusMedium
        color: button.active ? Looks.elevated : (hover.hovered ? Looks.panel : "transparent")
        border.width: button.active ? 2 : 0
        border.color: Looks.accent
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: button.pressed() }
    ToolTip.visible: hover.hovered && tip !== ""
    ToolTip.text: tip
    ToolTip.delay: 400

    CountBadge {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: -2
        count: button.badgeCount
        label: button.badgeText !== "" ? button.badgeText : (count > 99 ? "99+" : String(count))
        mention: true
    }
    UnreadDot {
        visible: button.dot
        anchors.right: parent.right
        anchors.top: parent.top
    }
}
