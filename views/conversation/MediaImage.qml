import QtQuick
import QtQuick.Controls.Basic
import Quillo.App
import Quillo.Stores 1.0

// A message's picture: the thumbnail, loaded with the account's token (and decrypted for an
// encrypted attachment), in a fixed-size placeholder until it is drawn; a click shows the full
// picture over the whole window. A picture that cannot be loaded or drawn keeps the placeholder.
Item {
    id: media

    property string thumb: ""
    property string full: ""
    property string alt: ""
    // The attachment's `file` object when it is encrypted, else nothing.
    property var encrypted: undefined
    // The largest box the thumbnail takes in the list.
    property int maxWidth: 360
    property int maxHeight: 280
    // Plain attachments carry an empty object.
    readonly property var file: media.encrypted && Object.keys(media.encrypted).length > 0 ? media.encrypted : null
    readonly property bool loaded: thumbImage.status === Image.Ready && thumbImage.implicitWidth > 0
    readonly property bool overlayOpen: overlay.opened

    function openOverlay() {
        fullMedia.wanted = true
        overlay.opened = true
    }

    objectName: "mediaImage"
    implicitWidth: loaded ? Math.min(maxWidth, thumbImage.implicitWidth * Math.min(1, maxHeight / thumbImage.implicitHeight)) : 240
    implicitHeight: loaded ? Math.min(maxHeight, thumbImage.implicitHeight * Math.min(1, maxWidth / thumbImage.implicitWidth)) : 160
    Accessible.role: Accessible.Graphic
    Accessible.name: alt

    AuthedMedia {
        id: thumbMedia
        source: media.thumb
        encrypted: media.file
    }

    Rectangle {
        objectName: "mediaPlaceholder"
        anchors.fill: parent
        visible: !media.loaded
        radius: Looks.radiusMedium
        color: Looks.panel
        border.color: Looks.divider
        Text {
            anchors.centerIn: parent
            text: qsTr("Loading image…")
            color: Looks.inkMuted
            font.pixelSize: 12
        }
    }

    Image {
        id: thumbImage
        objectName: "mediaThumbnail"
        anchors.fill: parent
        visible: media.loaded
        source: thumbMedia.url
        sourceSize: Qt.size(2 * media.maxWidth, 2 * media.maxHeight)
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: false
    }

    TapHandler {
        enabled: media.loaded
        cursorShape: Qt.PointingHandCursor
        onTapped: media.openOverlay()
    }

    // The full picture, loaded the first time the overlay opens and kept for later openings.
    AuthedMedia {
        id: fullMedia
        property bool wanted: false
        source: wanted ? media.full : ""
        encrypted: media.file
    }

    Item {
        id: overlay
        property bool opened: false
        parent: opened ? media.Window.contentItem : media
        visible: opened
        anchors.fill: parent
        z: 200

        OverlayGuard { active: overlay.opened; onCloseRequested: overlay.opened = false }
        Rectangle {
            objectName: "imageOverlay"
            anchors.fill: parent
            color: "#e6000000"
            MouseArea { anchors.fill: parent; onClicked: overlay.opened = false }
        }
        Image {
            id: fullImage
            objectName: "fullImage"
            // Loaded but not drawable: the thumbnail stays.
            property bool broken: false
            anchors.centerIn: parent
            width: Math.min(parent.width - 80, implicitWidth)
            height: Math.min(parent.height - 80, implicitHeight)
            // Until the full picture is there (or when it cannot be had), the thumbnail.
            source: fullMedia.url !== "" && !broken ? fullMedia.url : thumbMedia.url
            onStatusChanged: if (status === Image.Error && source == fullMedia.url && fullMedia.url !== "") broken = true
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            Accessible.role: Accessible.Graphic
            Accessible.name: media.alt
            // A click on the picture itself keeps the overlay open.
            MouseArea { anchors.fill: parent }
        }
        Rectangle {
            anchors.centerIn: parent
            visible: fullMedia.loading
            width: loadingFull.implicitWidth + 20
            height: 26
            radius: 13
            color: "#99000000"
            Text { id: loadingFull; anchors.centerIn: parent; text: qsTr("Loading…"); color: "#ffffff"; font.pixelSize: 12 }
        }
        GlyphButton {
            objectName: "closeImage"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 16
            glyph: "✕"
            glyphColor: "#ffffff"
            glyphSize: 18
            implicitWidth: 36
            implicitHeight: 36
            tip: qsTr("Close image")
            onClicked: overlay.opened = false
        }
    }
}
