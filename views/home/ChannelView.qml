import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The main area: the open conversation's header over its body (the message list and composer
// take the body's place), or the mentions and threads views' headers.
Rectangle {
    id: view

    property bool narrow: false
    readonly property var room: Chat.activeRoom

    objectName: "channelView"
    color: Looks.app

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "roomHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            visible: Chat.view !== "room" || view.room !== undefined && view.room !== null
            color: Looks.app
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Looks.divider }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10
                IconButton {
                    objectName: "backToList"
                    visible: view.narrow
                    glyph: "‹"
                    glyphSize: 22
                    tip: qsTr("Back")
                    onClicked: Ui.showList()
                }
                Avatar {
                    visible: Chat.view === "room" && !!view.room && (view.room.avatarUrl !== "" || view.room.isDirect)
                    size: 32
                    name: view.room ? view.room.name : ""
                    seed: view.room ? view.room.id : ""
                    src: view.room ? view.room.avatarUrl : ""
                }
                Text {
                    visible: Chat.view === "room" && !!view.room && view.room.avatarUrl === "" && !view.room.isDirect
                    text: "#"
                    color: Looks.inkMuted
                    font.pixelSize: 20
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    PlainLabel {
                        objectName: "roomHeaderName"
                        Layout.fillWidth: true
                        text: Chat.view === "mentions" ? qsTr("Mentions")
                            : Chat.view === "threads" ? qsTr("Threads")
                            : (view.room ? view.room.name : "")
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    PlainLabel {
                        objectName: "roomHeaderTopic"
                        Layout.fillWidth: true
                        visible: Chat.view === "room" && !!view.room && text !== ""
                        text: view.room ? view.room.topic : ""
                        color: Looks.inkMuted
                        font.pixelSize: 12
                    }
                }
                Text {
                    visible: Chat.view === "room" && !!view.room && view.room.memberCount > 0
                    text: view.room ? (view.room.memberCount === 1 ? qsTr("1 member") : qsTr("%1 members").arg(view.room.memberCount)) : ""
                    color: Looks.inkMuted
                    font.pixelSize: 12
                }
            }
        }

        // The conversation's body: the message list and composer of the next step go here.
        Item {
            objectName: "conversationBody"
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                anchors.centerIn: parent
                spacing: 8
                visible: Chat.view === "room"
                LifeTree {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !view.room
                    ring: true
                    width: 96
                    height: 96
                    opacity: 0.8
                }
                Text {
                    objectName: "conversationPlaceholder"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.room ? qsTr("No messages to show yet.") : qsTr("Pick a conversation to start.")
                    color: Looks.inkMuted
                    font.pixelSize: 14
                }
            }
        }
    }
}
