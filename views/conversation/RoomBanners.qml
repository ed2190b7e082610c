import QtQuick
import QtQuick.Layouts
import Quillo.Stores 1.0

// Under the header: the room's pinned messages and its threads with unread replies, each a
// banner that opens them.
ColumnLayout {
    id: banners

    spacing: 0

    component Banner: Rectangle {
        id: banner
        property string label: ""
        signal activated()
        Layout.fillWidth: true
        implicitHeight: 30
        color: bannerHover.hovered ? Looks.elevated : Looks.panel
        Accessible.role: Accessible.Button
        Accessible.name: label
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Looks.divider }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: banner.label + " " + qsTr("· View")
            color: Looks.ink
            font.pixelSize: 12
        }
        HoverHandler { id: bannerHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: banner.activated() }
    }

    Banner {
        objectName: "pinnedBanner"
        visible: Chat.pinnedCount > 0
        label: "📌 " + (Chat.pinnedCount === 1 ? qsTr("1 pinned message")
                                               : qsTr("%1 pinned messages").arg(Chat.pinnedCount))
        onActivated: Chat.openPinned()
    }
    Banner {
        objectName: "threadsBanner"
        readonly property var threads: Chat.activeRoomUnreadThreads
        visible: threads.length > 0
        label: "🧵 " + (threads.length === 1 ? qsTr("A thread has new replies")
                                            : qsTr("%1 threads have new replies").arg(threads.length))
        onActivated: if (threads.length > 0) Chat.openThread(threads[0].rootId)
    }
}
