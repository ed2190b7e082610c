import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.Stores 1.0

// "Threads" or "Mentions": opens that view; bold with a count while something waits there.
Rectangle {
    id: link

    property string which: "threads"
    property int count: 0
    readonly property bool current: Chat.view === which

    objectName: "quickLink_" + which
    implicitHeight: 32
    radius: Looks.radiusSmall
    color: current ? Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.22) : (hover.hovered ? Looks.elevated : "transparent")

    HoverHandler { id: hover }
    TapHandler { onTapped: link.which === "threads" ? Chat.showThreads() : Chat.showMentions() }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 6
        spacing: 8
        Text { text: link.which === "threads" ? "🧵" : "@"; color: Looks.inkMuted; font.pixelSize: 14 }
        Text {
            Layout.fillWidth: true
            text: link.which === "threads" ? qsTr("Threads") : qsTr("Mentions")
            color: Looks.ink
            font.pixelSize: 14
            font.weight: link.count > 0 ? Font.Bold : Font.Normal
        }
        CountBadge { count: link.count; mention: link.which === "mentions" }
    }
}
