import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The tree skins' account button and menu: status with presets, accounts, profile, settings
// and signing out.
Rectangle {
    id: userMenu

    property bool menuOpen: false
    readonly property string localPart: Auth.session ? Auth.session.localPart : ""
    readonly property string presence: (Chat.presenceRevision, Chat.presenceOf(Auth.activeUserId))
    readonly property string statusLine: {
        void Chat.myProfile
        const s = Chat.myStatusMessage()
        if (s !== "") return s
        return presence === "online" ? qsTr("Active") : presence === "idle" ? qsTr("Away") : qsTr("Set a status")
    }

    objectName: "userMenu"
    implicitHeight: 56
    color: Looks.sidebar
    Rectangle { width: parent.width; height: 1; color: Looks.divider }

    function openMenu() {
        status.text = Chat.myStatusMessage()
        menuOpen = true
    }
    function save() {
        menuOpen = false
        Chat.setMyStatusMessage(status.text.trim())
    }

    Shortcut {
        sequence: "Escape"
        enabled: userMenu.menuOpen
        onActivated: userMenu.menuOpen = false
    }

    AbstractButton {
        objectName: "accountButton"
        anchors.fill: parent
        anchors.margins: 6
        onClicked: userMenu.menuOpen ? userMenu.menuOpen = false : userMenu.openMenu()
        ToolTip.visible: hovered
        ToolTip.text: qsTr("You — set status, profile, settings")
        ToolTip.delay: 600
        background: Rectangle { radius: Looks.radiusSmall; color: parent.hovered ? Looks.elevated : "transparent" }
        contentItem: RowLayout {
            spacing: 8
            Avatar {
                size: 32
                name: Chat.myProfile ? Chat.myProfile.displayName : userMenu.localPart
                seed: Auth.activeUserId
                src: Chat.myProfile ? Chat.myProfile.avatarUrl : ""
                presence: userMenu.presence
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                PlainLabel { objectName: "accountLocalPart"; Layout.fillWidth: true; text: userMenu.localPart; font.weight: Font.DemiBold }
                PlainLabel { Layout.fillWidth: true; text: userMenu.statusLine; color: Looks.inkMuted; font.pixelSize: 11 }
            }
        }
    }

    MouseArea {
        parent: userMenu.menuOpen ? userMenu.Window.contentItem : userMenu
        visible: userMenu.menuOpen
        anchors.fill: parent
        z: 99
        onPressed: userMenu.menuOpen = false
    }

    Rectangle {
        objectName: "accountMenu"
        parent: userMenu.menuOpen ? userMenu.Window.contentItem : userMenu
        visible: userMenu.menuOpen
        z: 100
        width: 320
        height: column.implicitHeight + 20
        x: userMenu.mapToItem(parent, 6, 0).x
        y: Math.max(8, userMenu.mapToItem(parent, 0, 0).y - height - 4)
        radius: Looks.radiusMedium
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 10
            spacing: 6
            RowLayout {
                spacing: 10
                Avatar {
                    size: 40
                    name: Chat.myProfile ? Chat.myProfile.displayName : userMenu.localPart
                    seed: Auth.activeUserId
                    src: Chat.myProfile ? Chat.myProfile.avatarUrl : ""
                    presence: userMenu.presence
                }
                ColumnLayout {
                    spacing: 0
                    PlainLabel {
                        Layout.maximumWidth: 230
                        text: Chat.myProfile && Chat.myProfile.displayName !== "" ? Chat.myProfile.displayName : userMenu.localPart
                        font.weight: Font.Bold
                        color: Looks.overlay.ink
                    }
                    PlainLabel { Layout.maximumWidth: 230; text: Auth.activeUserId; color: Looks.overlay.inkMuted; font.pixelSize: 12 }
                }
            }
            AccountSwitcher {
                pictureFor: function(userId) { return Chat.accountPicture(userId) }
                Layout.fillWidth: true
                onSwitched: userMenu.menuOpen = false
            }
            Text { text: qsTr("Set a status"); color: Looks.overlay.inkMuted; font.pixelSize: 12 }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    id: status
                    objectName: "menuStatus"
                    Layout.fillWidth: true
                    placeholderText: qsTr("What's happening?")
                    maximumLength: 120
                    onAccepted: userMenu.save()
                }
                IconButton {
                    visible: status.text !== ""
                    glyph: "×"
                    tip: qsTr("Clear status")
                    onClicked: status.text = ""
                }
                FrameButton { text: qsTr("Save"); implicitHeight: 30; onClicked: userMenu.save() }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 4
                Repeater {
                    model: [qsTr("💬 In a meeting"), qsTr("🎧 Focusing"), qsTr("🌴 On vacation"), qsTr("🤒 Out sick"),
                            qsTr("🏠 Working remotely"), qsTr("🍽️ Out to lunch")]
                    delegate: AbstractButton {
                        required property string modelData
                        implicitHeight: 26
                        implicitWidth: chip.implicitWidth + 14
                        onClicked: status.text = modelData
                        background: Rectangle { radius: 13; color: Looks.overlay.elevated }
                        contentItem: Text { id: chip; text: modelData; color: Looks.overlay.ink; font.pixelSize: 12; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                    }
                }
            }
            MenuRow {
                visible: Chat.myStatusMessage() !== ""
                text: qsTr("Clear status")
                onActivated: { status.text = ""; Chat.setMyStatusMessage("") }
            }
            MenuRow { text: qsTr("View full profile"); onActivated: { userMenu.menuOpen = false; Ui.openProfile(Chat.myProfile ? Chat.myProfile.userId : Auth.activeUserId) } }
            MenuRow { objectName: "menuSettings"; text: qsTr("Settings"); onActivated: { userMenu.menuOpen = false; Router.go("settings") } }
            MenuRow {
                objectName: "signOut"
                text: qsTr("Sign out")
                danger: true
                onActivated: { userMenu.menuOpen = false; Accounts.signOut(Auth.activeUserId) }
            }
        }
    }
}
