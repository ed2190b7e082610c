import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.Stores 1.0

// The header of a sidebar section: fold arrow, glyph, title and the section's buttons.
Item {
    id: header

    property string sectionKey: "convo"
    property bool folded: false
    property bool simple: false
    property bool inSpace: false
    property bool anySpaces: false
    signal arrangeRequested()

    readonly property bool foldable: sectionKey === "fav" || sectionKey === "convo" || sectionKey === "dm"
    readonly property string title: {
        switch (sectionKey) {
        case "invites": return qsTr("Invites")
        case "fav": return qsTr("Favorites")
        case "dm": return qsTr("DMs")
        case "discover": return qsTr("Discover in this %1").arg(Looks.spaceWord)
        default:
            return simple || !anySpaces || inSpace ? qsTr("Conversations") : qsTr("Ungrouped")
        }
    }

    objectName: "sectionHeader_" + sectionKey
    implicitHeight: 30

    TapHandler {
        enabled: header.foldable
        onTapped: Chat.toggleSectionFolded(header.sectionKey)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        anchors.topMargin: 6
        spacing: 4

        Text {
            visible: header.foldable
            text: header.folded ? "▸" : "▾"
            color: Looks.inkMuted
            font.pixelSize: 11
        }
        NestIcon { visible: header.sectionKey === "invites" }
        FavIcon { visible: header.sectionKey === "fav"; filled: true }
        Text {
            visible: Looks.tree && (header.sectionKey === "convo" || header.sectionKey === "dm")
            text: header.sectionKey === "convo" ? "🍃" : "✉"
            color: Looks.inkMuted
            font.pixelSize: 11
        }
        Text {
            objectName: "sectionTitle"
            text: Looks.labelUppercase ? header.title.toUpperCase() : header.title
            color: Looks.inkMuted
            font.pixelSize: Looks.labelPixelSize
            font.letterSpacing: Looks.labelLetterSpacing
            font.weight: Font.DemiBold
        }
        Text {
            visible: header.sectionKey === "convo" && !header.simple && header.anySpaces && !header.inSpace
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            elide: Text.ElideRight
            text: qsTr("· not in a branch")
            color: Looks.inkMuted
            opacity: 0.7
            font.pixelSize: 11
        }
        Item { Layout.fillWidth: true }
        IconButton {
            objectName: visible ? "arrangeSections" : ""
            visible: header.sectionKey === "convo" && (!header.inSpace || header.simple)
            glyph: "⇅"
            tip: qsTr("Arrange sections")
            onClicked: header.arrangeRequested()
        }
        IconButton {
            objectName: "browseConversations"
            visible: header.sectionKey === "convo"
            glyph: "⌕"
            tip: qsTr("Browse conversations")
            onClicked: Ui.openBrowse()
        }
        IconButton {
            objectName: "createConversation"
            visible: header.sectionKey === "convo"
            glyph: "+"
            tip: qsTr("Create conversation")
            onClicked: Ui.openCreate("conversation")
        }
        IconButton {
            objectName: "newDirectMessage"
            visible: header.sectionKey === "dm"
            glyph: "+"
            tip: qsTr("New direct message")
            onClicked: Ui.openNewMessage()
        }
    }
}
