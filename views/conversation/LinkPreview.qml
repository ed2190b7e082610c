import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The homeserver's preview of a web address in a message: the picture on the left, the site,
// the title and two lines of description; a click opens the address. Nothing shows until the
// preview has a title, a description or a drawn picture.
AbstractButton {
    id: preview

    property string url: ""
    property var info: null
    readonly property bool hasText: !!info && (info.title !== "" || info.description !== "")
    readonly property bool shown: hasText || picture.status === Image.Ready

    function load() {
        const asked = url
        info = null
        if (asked === "")
            return
        Chat.getLinkPreview(asked, function (error, answer) {
            if (preview && preview.url === asked)
                preview.info = answer || null
        })
    }

    objectName: "linkPreview"
    visible: shown
    implicitWidth: Math.min(420, parent ? parent.width : 420)
    implicitHeight: shown ? Math.max(card.implicitHeight + 16, picture.visible ? 80 : 0) : 0
    hoverEnabled: true
    Accessible.name: info && info.title ? info.title : url
    onUrlChanged: load()
    Component.onCompleted: load()
    onClicked: Links.route(url)

    AuthedMedia {
        id: imageMedia
        source: preview.info && preview.info.image ? preview.info.image : ""
    }

    background: Rectangle {
        radius: Looks.radiusMedium
        color: preview.hovered ? Looks.elevated : Looks.panel
        border.color: Looks.divider
        Rectangle { width: 3; height: parent.height; radius: 1.5; color: Looks.accent }
    }
    contentItem: RowLayout {
        spacing: 10
        Image {
            id: picture
            objectName: "linkPreviewImage"
            visible: status === Image.Ready
            Layout.leftMargin: 10
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            source: imageMedia.url
            sourceSize: Qt.size(128, 128)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
        }
        ColumnLayout {
            id: card
            Layout.fillWidth: true
            Layout.leftMargin: picture.visible ? 0 : 12
            Layout.rightMargin: 10
            spacing: 2
            PlainText {
                objectName: "linkPreviewSite"
                visible: text !== ""
                Layout.fillWidth: true
                text: preview.info ? preview.info.siteName : ""
                color: Looks.inkMuted
                font.pixelSize: 11
                font.capitalization: Font.SmallCaps
            }
            PlainText {
                objectName: "linkPreviewTitle"
                visible: text !== ""
                Layout.fillWidth: true
                text: preview.info ? preview.info.title : ""
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "linkPreviewDescription"
                visible: text !== ""
                Layout.fillWidth: true
                text: preview.info ? preview.info.description : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Looks.inkMuted
                font.pixelSize: 12
            }
        }
    }
}
