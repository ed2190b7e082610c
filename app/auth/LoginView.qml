import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The sign-in route: password sign-in or registration, for the first account or (with
// "add" = "1" while signed in) for a further one.
Rectangle {
    id: view
    objectName: "loginView"

    property string routeName
    property bool registering: false
    readonly property bool adding: Auth.isAuthenticated && Router.queryValue("add") === "1"
    readonly property bool canSubmit: !form.busy && form.canSubmit(serverField.text, userField.text, passwordField.text)

    color: Looks.app

    function firstQueryValue(keys) {
        for (const key of keys) {
            const value = Router.queryValue(key)
            if (value && value.trim() !== "")
                return value.trim()
        }
        return ""
    }

    function submit() {
        if (canSubmit)
            form.submit(serverField.text, userField.text, passwordField.text)
    }

    function toggleMode() {
        registering = !registering
        form.clearError()
    }

    SignInForm {
        id: form
        auth: Auth
        mode: view.registering ? "register" : "login"
        onSucceeded: Router.go("home")
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: card
            width: Math.min(view.width - 48, 400)
            x: (parent.width - width) / 2
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 16

            FrameButton {
                objectName: "loginBack"
                visible: view.adding
                text: qsTr("Back")
                onClicked: Router.go("home")
            }

            Rectangle {
                objectName: "loginLogo"
                visible: !view.adding
                Layout.alignment: Qt.AlignHCenter
                width: 56
                height: 56
                radius: Looks.radiusLarge
                color: Looks.accent
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Quillo")
                Text {
                    anchors.centerIn: parent
                    text: "Q"
                    color: "#ffffff"
                    font.pixelSize: 30
                    font.weight: Font.Bold
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                Text {
                    objectName: "loginHeading"
                    text: view.adding ? (view.registering ? qsTr("Create another account") : qsTr("Add another account"))
                                      : (view.registering ? qsTr("Create your account") : qsTr("Sign in to Quillo"))
                    color: Looks.ink
                    font.pixelSize: 24
                    font.weight: Font.Bold
                }
                Rectangle {
                    visible: !view.adding
                    radius: 4
                    color: Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.18)
                    implicitWidth: beta.implicitWidth + 10
                    implicitHeight: beta.implicitHeight + 4
                    Text {
                        id: beta
                        anchors.centerIn: parent
                        text: qsTr("Beta")
                        color: Looks.accent
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                    }
                }
            }

            Text {
                objectName: "loginSubtitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.adding ? qsTr("Stay signed into both — switch any time.")
                                  : qsTr("Private, encrypted, on a server you control.")
                color: Looks.inkMuted
                font.pixelSize: 14
            }

            FrameButton {
                objectName: "loginSso"
                Layout.fillWidth: true
                enabled: false
                text: qsTr("Continue with SSO")
                Rectangle {
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    radius: 4
                    color: Looks.divider
                    implicitWidth: soon.implicitWidth + 10
                    implicitHeight: soon.implicitHeight + 4
                    Text {
                        id: soon
                        anchors.centerIn: parent
                        text: qsTr("SOON")
                        color: Looks.inkMuted
                        font.pixelSize: 10
                        font.weight: Font.Bold
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Rectangle { Layout.fillWidth: true; height: 1; color: Looks.divider }
                Text {
                    objectName: "loginDivider"
                    text: view.registering ? qsTr("create an account") : qsTr("or sign in with password")
                    color: Looks.inkMuted
                    font.pixelSize: 12
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: Looks.divider }
            }

            Rectangle {
                objectName: "loginExpiredNotice"
                visible: Auth.expiredNotice
                Layout.fillWidth: true
                radius: Looks.radiusSmall
                color: Qt.rgba(Looks.mention.r, Looks.mention.g, Looks.mention.b, 0.12)
                border.width: 1
                border.color: Qt.rgba(Looks.mention.r, Looks.mention.g, Looks.mention.b, 0.4)
                implicitHeight: expiredText.implicitHeight + 16
                Text {
                    id: expiredText
                    anchors.fill: parent
                    anchors.margins: 8
                    wrapMode: Text.Wrap
                    text: qsTr("Your session ended (signed out from another device or by the server). Please sign in again.")
                    color: Looks.ink
                    font.pixelSize: 13
                }
            }

            AuthField {
                id: server
                Layout.fillWidth: true
                label: qsTr("Homeserver")
                input.objectName: "loginServer"
                placeholder: view.registering ? qsTr("https://matrix.example.org") : qsTr("acme or https://matrix.example.org")
                hint: view.registering ? qsTr("Enter your workspace’s full URL. You need to know it to join.")
                                       : qsTr("Quillo customers can just enter their workspace shortname (e.g. acme).")
                onAccepted: view.submit()
            }

            AuthField {
                id: user
                Layout.fillWidth: true
                label: qsTr("Username")
                input.objectName: "loginUsername"
                placeholder: qsTr("you")
                onAccepted: view.submit()
            }

            AuthField {
                id: password
                Layout.fillWidth: true
                label: qsTr("Password")
                input.objectName: "loginPassword"
                placeholder: qsTr("••••••••")
                secret: true
                onAccepted: view.submit()
            }

            Text {
                objectName: "loginError"
                visible: form.errorText !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: form.errorText
                color: Looks.mention
                font.pixelSize: 13
            }

            FrameButton {
                id: submitButton
                objectName: "loginSubmit"
                Layout.fillWidth: true
                primary: true
                enabled: view.canSubmit
                text: form.busy ? (view.registering ? qsTr("Creating account…") : qsTr("Signing in…"))
                                : (view.registering ? qsTr("Create account") : qsTr("Sign in"))
                onClicked: view.submit()
                BusyIndicator {
                    objectName: "loginSpinner"
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    visible: form.busy
                    running: form.busy
                }
            }

            Flow {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                Text {
                    text: view.registering ? qsTr("Already have an account?") + " " : qsTr("New here?") + " "
                    color: Looks.inkMuted
                    font.pixelSize: 13
                }
                Text {
                    objectName: "loginModeToggle"
                    text: view.registering ? qsTr("Sign in") : qsTr("Create an account")
                    color: Looks.accent
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: view.toggleMode()
                    }
                }
                Text {
                    text: qsTr(" Need a workspace? ")
                    color: Looks.inkMuted
                    font.pixelSize: 13
                }
                Text {
                    objectName: "loginWebsite"
                    text: form.websiteUrl.replace(/^https?:\/\//i, "").replace(/\/+$/, "")
                    color: Looks.accent
                    font.pixelSize: 13
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: Ui.openExternal(form.websiteUrl)
                    }
                }
            }

            Text {
                objectName: "loginVersion"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Quillo Chat v") + form.appVersion
                color: Looks.inkMuted
                font.pixelSize: 11
            }
        }
    }

    // Short names for the fields' text, used above.
    readonly property alias serverField: server
    readonly property alias userField: user
    readonly property alias passwordField: password

    Component.onCompleted: {
        const hs = firstQueryValue(["hs", "server", "homeserver"])
        const name = firstQueryValue(["user", "username"]).replace(/^@/, "")
        if (hs !== "")
            server.text = Auth.displayServer(hs)
        if (name !== "")
            user.text = name
        if (hs !== "" && name !== "")
            password.input.forceActiveFocus()
        else if (hs !== "")
            user.input.forceActiveFocus()
        else
            server.input.forceActiveFocus()
    }
}
