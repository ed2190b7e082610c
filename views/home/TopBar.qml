import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The desktop bar: logo (branchy), the search look-alike that opens the palette, games and
// "New message".
Rectangle {
    id: bar

    objectName: "topBar"
    implicitHeight: 48
    color: Looks.rail

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Looks.divider }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        Item {
            Layout.preferredWidth: 200
            Layout.fillHeight: true
            Row {
                visible: Looks.branchy
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Image {
                    source: "image://assets/logo.png"
                    sourceSize: Qt.size(26, 26)
                    width: 26
                    height: 26
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Quillo"
                    color: Looks.ink
                    font.pixelSize: 17
                    font.weight: Font.Bold
                }
            }
        }
        Item { Layout.fillWidth: true }
        Rectangle {
            objectName: "topSearch"
            Layout.preferredWidth: Math.min(520, bar.width * 0.42)
            Layout.preferredHeight: 30
            radius: Looks.radiusSmall
            color: searchHover.hovered ? Looks.elevated : Looks.panel
            border.width: 1
            border.color: Looks.divider
            HoverHandler { id: searchHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: Ui.openCommand() }
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Search Quillo")
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                Text { text: "⌕"; color: Looks.inkMuted; font.pixelSize: 14 }
                Text { Layout.fillWidth: true; text: qsTr("Search Quillo"); color: Looks.inkMuted; font.pixelSize: 13 }
                Text { text: "⌘K"; color: Looks.inkMuted; font.pixelSize: 11 }
            }
        }
        Item { Layout.fillWidth: true }
        FrameButton {
            objectName: "topNewMessage"
            Layout.preferredWidth: implicitWidth
            implicitHeight: 30
            primary: true
            text: qsTr("New message")
            onClicked: Ui.openNewMessage()
        }
    }
}
