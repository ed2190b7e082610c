import QtQuick
import QtQuick.Controls.Basic
import Quillo.App

// A person's, room's or account's picture; without one, an initial on a colour picked from
// the seed. An optional presence dot sits at the lower right.
Item {
    id: avatar

    property string name: ""
    property string seed: ""
    // A media address (loaded with the account's token) or a local address.
    property string src: ""
    property real size: 36
    property string shape: "round"
    property string presence: ""

    readonly property bool showsPicture: media.url !== "" && picture.status === RoundedPicture.Ready
    readonly property real cornerRadius: shape === "rounded" ? size * 0.22 : size / 2

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    AuthedMedia {
        id: media
        source: avatar.src
    }

    Rectangle {
        id: initialTile
        objectName: "avatarInitialTile"
        anchors.fill: parent
        visible: !avatar.showsPicture
        radius: avatar.cornerRadius
        color: AvatarStyle.colorFor(avatar.seed !== "" ? avatar.seed : avatar.name)

        Text {
            objectName: "avatarInitial"
            anchors.centerIn: parent
            text: AvatarStyle.initialOf(avatar.name)
            color: "#ffffff"
            font.pixelSize: Math.max(1, avatar.size * 0.42)
            font.weight: Font.DemiBold
        }
    }

    RoundedPicture {
        id: picture
        objectName: "avatarPicture"
        anchors.fill: parent
        visible: avatar.showsPicture
        source: media.url
        radius: avatar.cornerRadius
        Accessible.role: Accessible.Graphic
        Accessible.name: avatar.name
    }

    Rectangle {
        id: dot
        objectName: "avatarPresence"
        readonly property int edge: AvatarStyle.presenceDotSize(avatar.size)
        visible: avatar.presence === "online" || avatar.presence === "idle"
        width: edge
        height: edge
        radius: edge / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: AvatarStyle.presenceColor(avatar.presence)
        border.width: Math.max(1, Math.round(edge / 6))
        border.color: "#ffffff"
        Accessible.role: Accessible.Indicator
        Accessible.name: AvatarStyle.presenceTitle(avatar.presence)

        HoverHandler { id: dotHover }
        ToolTip.visible: dotHover.hovered && visible
        ToolTip.text: AvatarStyle.presenceTitle(avatar.presence)
    }
}
