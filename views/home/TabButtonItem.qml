import QtQuick
import QtQuick.Layouts
import Quillo.Stores 1.0

// One tab of the narrow layout's tab bar.
Item {
    id: tab

    property string glyph: ""
    property string label: ""
    property int count: 0
    property bool dot: false
    property bool current: false
    signal pressed()

    Layout.fillWidth: true
    Layout.fillHeight: true
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    TapHandler { onTapped: tab.pressed() }

    Column {
        anchors.centerIn: parent
        spacing: 2
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: tab.glyph; font.pixelSize: 18; color: tab.current ? Looks.accent : Looks.inkMuted }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: tab.label; font.pixelSize: 11; color: tab.current ? Looks.accent : Looks.inkMuted; font.weight: tab.current ? Font.Bold : Font.Normal }
    }
    CountBadge { anchors.horizontalCenter: parent.horizontalCenter; anchors.horizontalCenterOffset: 14; y: 4; count: tab.count; mention: true }
    UnreadDot { visible: tab.dot; anchors.horizontalCenter: parent.horizontalCenter; anchors.horizontalCenterOffset: 12; y: 6 }
}
