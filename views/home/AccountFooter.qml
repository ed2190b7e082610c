import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The classic layout's account button and its menu: status, accounts, profile, settings and
// signing out.
Rectangle {
    id: footer

    property bool menuOpen: false
    property string lastSaved: ""
    readonly property string localPart: Auth.session ? Auth.session.localPart : ""
    readonly property string presence: (Chat.presenceRevision, Chat.presenceOf(Auth.activeUserId))

    objectName: "accountFooter"
    implicitHeight: 56
    color: Looks.sidebar
    Rectangle { width: parent.width; height: 1; color: Looks.divider }

    function openMenu() {
        status.text = Chat.myStatusMessage()
        lastSaved = status.text
        menuOpen = true
    }
    function saveStatus() {
        if (status.text === lastSaved)
            return
        lastSaved = status.text
        Chat.setMyStatusMessage(status.text)
    }

    OverlayGuard {
        active: footer.menuOpen
        onCloseRequested: footer.menuOpen = false
    }

    AbstractButton {
        objectName: "accountButton"
        anchors.fill: parent
        anchors.margins: 6
        onClicked: footer.menuOpen ? footer.menuOpen = false : footer.openMenu()
        background: Rectangle { radius: Looks.radiusSmall; color: parent.hovered ? Looks.elevated : "transparent" }
        contentItem: RowLayout {
            spacing: 8
            Avatar {
                size: 32
                name: Chat.myProfile ? Chat.myProfile.displayName : footer.localPart
                seed: Auth.activeUserId
                src: Chat.myProfile ? Chat.myProfile.avatarUrl : ""
                presence: footer.presence
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                PlainLabel { objectName: "accountLocalPart"; Layout.fillWidth: true; text: footer.localPart; font.weight: Font.DemiBold }
                Text {
                    visible: footer.presence === "online" || footer.presence === "idle"
                    text: footer.presence === "online" ? qsTr("Active") : qsTr("Away")
                    color: Looks.inkMuted
                    font.pixelSize: 11
                }
            }
        }
    }

    // Press outside closes.
    MouseArea {
        parent: footer.menuOpen ? footer.Window.contentItem : footer
        visible: footer.menuOpen
        anchors.fill: parent
        z: 99
        onPressed: footer.menuOpen = false
    }

    Rectangle {
        id: menu
        objectName: "accountMenu"
        parent: footer.menuOpen ? footer.Window.contentItem : footer
        visible: footer.menuOpen
        z: 100
        width: 300
        height: menuColumn.implicitHeight + 20
        x: footer.mapToItem(parent, 6, 0).x
        y: footer.mapToItem(parent, 0, 0).y - height - 4
        radius: Looks.radiusMedium
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider

        ColumnLayout {
            id: menuColumn
            anchors.fill: parent
            anchors.margins: 10
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    id: status
                    objectName: "footerStatus"
                    Layout.fillWidth: true
                    placeholderText: qsTr("😀 Set a status…")
                    maximumLength: 120
                    onEditingFinished: footer.saveStatus()
                    onAccepted: focus = false
                }
                IconButton {
                    visible: status.text !== ""
                    glyph: "×"
                    tip: qsTr("Clear status")
                    onPressed: {
                        status.text = ""
                        footer.saveStatus()
                    }
                }
            }
            AccountSwitcher {
                pictureFor: function(userId) { return Chat.accountPicture(userId) }
                Layout.fillWidth: true
                onSwitched: footer.menuOpen = false
            }
            MenuRow { text: qsTr("Profile"); onActivated: { footer.menuOpen = false; Ui.openProfile(Chat.myProfile ? Chat.myProfile.userId : Auth.activeUserId) } }
            MenuRow { objectName: "menuSettings"; text: qsTr("Settings"); onActivated: { footer.menuOpen = false; Router.go("settings") } }
            MenuRow {
                objectName: "signOut"
                text: qsTr("Sign out")
                danger: true
                onActivated: { footer.menuOpen = false; Accounts.signOut(Auth.activeUserId) }
            }
        }
    }
}
