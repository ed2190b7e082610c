import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The "Accounts" list of the account menu: one row per session, the active one checked,
// sign-out on hover, and "Add account" last. Tells its host "switched" so the menu closes.
ColumnLayout {
    id: switcher
    objectName: "accountSwitcher"

    // Badge of an account: a function (userId, isActive) answering {text, mention, needsReauth}
    // or null. Supplied by the signed-in layer; until it is, the other accounts show their
    // entries of the account badges and the active one shows none.
    property var badgeFor: null
    // Whether a call is running (the call store's), and the account picture of a user id.
    property bool inCall: false
    property var pictureFor: null
    property var palette: Looks.overlay

    signal switched()

    spacing: 2

    function badgeOf(userId, active) {
        if (typeof badgeFor === "function")
            return badgeFor(userId, active)
        return !active && AccountBadges ? AccountBadges.rowBadge(userId) : null
    }

    function choose(account) {
        if (account.userId === Auth.activeUserId)
            return
        const badge = badgeOf(account.userId, false)
        if (badge && badge.needsReauth) {
            Ui.openAddAccount({ hs: account.server, user: account.localPart })
            switcher.switched()
            return
        }
        if (inCall) {
            Ui.showAlert(qsTr("You're in a call — switching accounts would drop it. Hang up first, then switch."))
            return
        }
        Accounts.switchTo(account.userId)
        switcher.switched()
    }

    function signOut(account) {
        if (inCall && account.userId === Auth.activeUserId) {
            Ui.showAlert(qsTr("You're in a call — hang up before signing out."))
            return
        }
        Ui.showConfirm(qsTr("Sign out %1? This device will be removed and its keys wiped from this browser.").arg(account.localPart),
                       { confirmLabel: qsTr("Sign out"), danger: true },
                       function(ok) { if (ok) Accounts.signOut(account.userId) })
    }

    Repeater {
        model: Auth.sessions

        delegate: Rectangle {
            id: row
            required property var modelData
            readonly property bool active: modelData.userId === Auth.activeUserId
            // Read again whenever the account badges change.
            readonly property var badge: {
                void (AccountBadges ? AccountBadges.entries : null)
                return switcher.badgeOf(modelData.userId, active)
            }
            readonly property string picture: typeof switcher.pictureFor === "function"
                                              ? (switcher.pictureFor(modelData.userId) || "") : ""

            objectName: "accountRow_" + modelData.localPart
            Layout.fillWidth: true
            implicitHeight: 48
            radius: Looks.radiusSmall
            color: hover.hovered ? switcher.palette.elevated : "transparent"

            HoverHandler { id: hover }
            TapHandler { onTapped: switcher.choose(row.modelData) }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 10

                Avatar {
                    objectName: "accountAvatar"
                    name: row.modelData.localPart
                    seed: row.modelData.userId
                    src: row.picture
                    size: 30
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        Layout.fillWidth: true
                        text: row.modelData.localPart
                        color: switcher.palette.ink
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.modelData.server
                        color: switcher.palette.inkMuted
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }

                Rectangle {
                    objectName: "accountBadge"
                    visible: row.badge !== null && row.badge !== undefined && row.badge.text !== ""
                    radius: 9
                    color: row.badge && row.badge.mention ? Looks.mention : switcher.palette.divider
                    implicitWidth: Math.max(18, badgeText.implicitWidth + 10)
                    implicitHeight: 18
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: row.badge ? row.badge.text : ""
                        color: row.badge && row.badge.mention ? "#ffffff" : switcher.palette.ink
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                    }
                }

                Text {
                    objectName: "accountActive"
                    visible: row.active
                    text: "✓"
                    color: Looks.accent
                    font.pixelSize: 16
                }

                FrameButton {
                    objectName: "accountSignOut"
                    visible: hover.hovered
                    implicitHeight: 26
                    leftPadding: 8
                    rightPadding: 8
                    text: "⎋"
                    Accessible.name: qsTr("Sign out %1").arg(row.modelData.localPart)
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Sign out %1").arg(row.modelData.localPart)
                    onClicked: switcher.signOut(row.modelData)
                }
            }
        }
    }

    Rectangle {
        objectName: "accountAdd"
        Layout.fillWidth: true
        implicitHeight: 40
        radius: Looks.radiusSmall
        color: addHover.hovered ? switcher.palette.elevated : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Add account")

        HoverHandler { id: addHover }
        TapHandler {
            onTapped: {
                Ui.openAddAccount({})
                switcher.switched()
            }
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            spacing: 10
            Text {
                Layout.preferredWidth: 30
                horizontalAlignment: Text.AlignHCenter
                text: "+"
                color: switcher.palette.inkMuted
                font.pixelSize: 18
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Add account")
                color: switcher.palette.ink
                font.pixelSize: 14
            }
        }
    }
}
