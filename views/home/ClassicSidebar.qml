import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The classic layout's sidebar: header (rail toggle, space menu or "Everything", new message),
// the room list and the account footer.
Rectangle {
    id: sidebar

    property bool narrow: false
    property bool spaceMenuOpen: false
    signal arrangeRequested()

    readonly property var space: Chat.activeSpace

    objectName: "classicSidebar"
    color: Looks.sidebar

    OverlayGuard {
        active: sidebar.spaceMenuOpen
        onCloseRequested: sidebar.spaceMenuOpen = false
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            color: Looks.sidebar
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Looks.divider }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                spacing: 4
                IconButton {
                    objectName: "railToggle"
                    readonly property string label: Ui.spacesRailOpen ? qsTr("Hide spaces") : qsTr("Show spaces")
                    glyph: "☰"
                    tip: label + "  ⌘\\"
                    Accessible.name: label
                    onClicked: Ui.toggleSpacesRail()
                }
                AbstractButton {
                    id: spaceTitle
                    objectName: "sidebarTitle"
                    Layout.fillWidth: true
                    implicitHeight: 32
                    enabled: !!sidebar.space
                    onClicked: sidebar.spaceMenuOpen = !sidebar.spaceMenuOpen
                    contentItem: RowLayout {
                        spacing: 6
                        PlainLabel {
                            objectName: "sidebarTitleText"
                            Layout.fillWidth: true
                            text: sidebar.space ? sidebar.space.name : qsTr("Everything")
                            font.pixelSize: 16
                            font.weight: Font.Bold
                        }
                        Text {
                            visible: !!sidebar.space
                            text: sidebar.space && sidebar.space.isPublic ? "🌐" : "🔒"
                            font.pixelSize: 12
                            HoverHandler { id: kindHover }
                            ToolTip.visible: kindHover.hovered
                            ToolTip.text: sidebar.space && sidebar.space.isPublic ? qsTr("Public space") : qsTr("Invite-only space")
                        }
                        Text { visible: !!sidebar.space; text: "▾"; color: Looks.inkMuted; font.pixelSize: 12 }
                    }
                }
                IconButton {
                    objectName: "sidebarNewMessage"
                    glyph: "✎"
                    tip: qsTr("New message")
                    onClicked: Ui.openNewMessage()
                }
            }
        }

        RoomList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 6
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            onArrangeRequested: sidebar.arrangeRequested()
        }

        AccountFooter {
            Layout.fillWidth: true
            visible: !sidebar.narrow && Auth.isAuthenticated
        }
    }

    // The space menu under the header.
    Rectangle {
        objectName: "spaceMenu"
        visible: sidebar.spaceMenuOpen && !!sidebar.space
        x: 40
        y: 46
        z: 10
        width: 220
        height: menuColumn.implicitHeight + 16
        radius: Looks.radiusMedium
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider
        ColumnLayout {
            id: menuColumn
            anchors.fill: parent
            anchors.margins: 8
            spacing: 2
            PlainLabel { Layout.fillWidth: true; text: sidebar.space ? sidebar.space.name : ""; font.weight: Font.Bold; color: Looks.overlay.ink }
            Text {
                text: sidebar.space && sidebar.space.isPublic ? qsTr("Public space") : qsTr("Invite-only space")
                color: Looks.overlay.inkMuted
                font.pixelSize: 12
            }
            MenuRow { text: qsTr("Space settings"); onActivated: { sidebar.spaceMenuOpen = false; Ui.openSpaceSettings() } }
            MenuRow { text: qsTr("Back to Everything"); onActivated: { sidebar.spaceMenuOpen = false; Chat.setActiveSpace("home") } }
        }
    }
}
