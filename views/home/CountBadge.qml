import QtQuick
import Quillo.Stores 1.0

// A count pill: "99+" above 99; the mention colour when `mention`, else the accent.
Rectangle {
    id: badge

    property int count: 0
    property bool mention: false
    property string label: count > 99 ? "99+" : String(count)

    visible: count > 0 || label === "!"
    implicitHeight: 18
    implicitWidth: Math.max(18, text.implicitWidth + 10)
    radius: height / 2
    color: mention ? Looks.mention : Looks.accent

    Text {
        id: text
        objectName: "badgeText"
        anchors.centerIn: parent
        text: badge.label
        color: "#ffffff"
        font.pixelSize: 11
        font.weight: Font.Bold
    }
}
