import QtQuick
import QtQuick.Controls.Basic
import Quillo.App
import Quillo.Stores 1.0

// The classic layout's rail: "Everything", one picture per space, and "Create a space".
Rectangle {
    id: rail

    property bool narrow: false
    signal createSpaceRequested()

    objectName: "spacesRail"
    color: Looks.rail
    clip: true

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 16
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            y: 10
            width: parent.width
            spacing: 8

            RailButton {
                objectName: "railEverything"
                anchors.horizontalCenter: parent.horizontalCenter
                tip: qsTr("Everything")
                active: Chat.activeSpaceId === "home"
                badgeCount: active ? 0 : Chat.homeBadge.total
                onPressed: Chat.setActiveSpace("home")
                Image {
                    anchors.centerIn: parent
                    source: "image://assets/logo.png"
                    sourceSize: Qt.size(34, 34)
                    width: 34
                    height: 34
                }
            }
            Rectangle {
                visible: Chat.spaces.count > 0
                anchors.horizontalCenter: parent.horizontalCenter
                width: rail.width * 0.5
                height: 2
                radius: 1
                color: Looks.divider
            }
            Repeater {
                model: Chat.spaces
                delegate: RailButton {
                    id: railSpace
                    required property string spaceId
                    required property string name
                    required property string avatarUrl
                    required property bool pendingInvite
                    required property int mentions
                    required property bool unread
                    objectName: "railSpace_" + spaceId
                    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                    tip: pendingInvite ? qsTr("Invited to %1").arg(name) : name
                    active: Chat.activeSpaceId === spaceId
                    badgeText: pendingInvite ? "!" : ""
                    badgeCount: active || pendingInvite ? 0 : mentions
                    dot: !active && !pendingInvite && mentions === 0 && unread
                    onPressed: Chat.setActiveSpace(spaceId)
                    Avatar {
                        anchors.centerIn: parent
                        size: railSpace.width - 8
                        shape: "rounded"
                        name: railSpace.name
                        seed: railSpace.spaceId
                        src: railSpace.avatarUrl
                    }
                }
            }
            RailButton {
                objectName: "railCreateSpace"
                anchors.horizontalCenter: parent.horizontalCenter
                tip: qsTr("Create a space")
                onPressed: rail.createSpaceRequested()
                Text { anchors.centerIn: parent; text: "+"; color: Looks.inkMuted; font.pixelSize: 24 }
            }
        }
    }
}
