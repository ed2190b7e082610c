import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// Signing in one more account without leaving the current one; opened through the "ui"
// store with an optional prefill of `hs` and `user`.
Item {
    id: modal
    objectName: "addAccountModal"

    readonly property var prefill: Ui.addAccountPrefill || ({})
    readonly property bool canSubmit: !form.busy && server.text.trim() !== "" && user.text.trim() !== ""
                                      && password.text !== ""

    function close() {
        Ui.closeAddAccount()
    }

    function submit() {
        if (canSubmit)
            form.submit(server.text.trim(), user.text.trim(), password.text)
    }

    SignInForm {
        id: form
        auth: Auth
        mode: "login"
        onSucceeded: modal.close()
    }

    OverlayGuard {
        onCloseRequested: modal.close()
    }

    Rectangle {
        objectName: "addAccountBackdrop"
        anchors.fill: parent
        color: "#99000000"
        MouseArea {
            anchors.fill: parent
            onClicked: modal.close()
        }
    }

    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 400)
        height: content.implicitHeight + 40
        radius: Looks.radiusLarge
        color: Looks.overlay.panel
        border.width: 1
        border.color: Looks.overlay.divider

        // Clicks on the panel stay on the panel.
        MouseArea {
            anchors.fill: parent
        }

        FrameButton {
            objectName: "addAccountClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 10
            text: "✕"
            Accessible.name: qsTr("Close")
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Close")
            onClicked: modal.close()
        }

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 20
            spacing: 14

            Text {
                text: qsTr("Add another account")
                color: Looks.overlay.ink
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("Stay signed into both — switch any time.")
                color: Looks.overlay.inkMuted
                font.pixelSize: 13
            }

            AuthField {
                id: serverField
                Layout.fillWidth: true
                palette: Looks.overlay
                label: qsTr("Server")
                input.objectName: "addAccountServer"
                placeholder: qsTr("acme or https://matrix.example.org")
                hint: qsTr("Quillo workspaces: just the shortname (e.g. acme).")
                onAccepted: modal.submit()
            }
            AuthField {
                id: userField
                Layout.fillWidth: true
                palette: Looks.overlay
                label: qsTr("Username")
                input.objectName: "addAccountUsername"
                placeholder: qsTr("you")
                onAccepted: modal.submit()
            }
            AuthField {
                id: passwordField
                Layout.fillWidth: true
                palette: Looks.overlay
                label: qsTr("Password")
                input.objectName: "addAccountPassword"
                secret: true
                onAccepted: modal.submit()
            }

            Text {
                objectName: "addAccountError"
                visible: form.errorText !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("That didn’t work — check the server, username and password.")
                color: Looks.mention
                font.pixelSize: 13
            }

            FrameButton {
                objectName: "addAccountSubmit"
                Layout.fillWidth: true
                primary: true
                enabled: modal.canSubmit
                text: form.busy ? qsTr("Adding…") : qsTr("Add account")
                onClicked: modal.submit()
            }

            Row {
                Layout.alignment: Qt.AlignHCenter
                Text {
                    text: qsTr("New here?") + " "
                    color: Looks.overlay.inkMuted
                    font.pixelSize: 13
                }
                Text {
                    objectName: "addAccountCreate"
                    text: qsTr("Create a new account")
                    color: Looks.accent
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            modal.close()
                            Router.navigate("/login?add=1")
                        }
                    }
                }
            }
        }
    }

    readonly property alias server: serverField
    readonly property alias user: userField
    readonly property alias password: passwordField

    Component.onCompleted: {
        const hs = typeof prefill.hs === "string" ? prefill.hs.trim() : ""
        const name = typeof prefill.user === "string" ? prefill.user.trim().replace(/^@/, "") : ""
        if (hs !== "")
            serverField.text = Auth.displayServer(hs)
        if (name !== "")
            userField.text = name
        if (hs !== "" && name !== "")
            passwordField.input.forceActiveFocus()
        else
            serverField.input.forceActiveFocus()
    }
}
