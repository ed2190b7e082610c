import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.Stores 1.0

// The application-wide question: confirm, alert or prompt. One at a time; drawn as a dark
// scope over the views.
Item {
    id: dialog
    objectName: "appDialog"

    readonly property var question: Ui.dialog
    readonly property bool open: question !== null && question !== undefined
    readonly property string kind: open ? question.kind : ""

    visible: open

    function confirm() {
        Ui.resolveDialog(kind === "prompt" ? field.text : true)
    }
    function cancel() {
        Ui.resolveDialog(kind === "prompt" ? null : false)
    }

    onQuestionChanged: {
        if (kind === "prompt") {
            field.text = ""
            field.forceActiveFocus()
        }
    }

    OverlayGuard {
        active: dialog.open
        onCloseRequested: dialog.cancel()
    }

    Rectangle {
        objectName: "appDialogBackdrop"
        anchors.fill: parent
        color: "#99000000"
        MouseArea {
            anchors.fill: parent
            onClicked: dialog.cancel()
        }
    }

    Rectangle {
        id: panel
        objectName: "appDialogPanel"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        height: content.implicitHeight + 40
        radius: Looks.radiusLarge
        color: Looks.overlay.panel
        border.width: 1
        border.color: Looks.overlay.divider

        // Clicks on the panel stay on the panel.
        MouseArea {
            anchors.fill: parent
        }

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 20
            spacing: 12

            Text {
                objectName: "appDialogTitle"
                Layout.fillWidth: true
                visible: dialog.open && !!dialog.question.title
                text: dialog.open ? dialog.question.title : ""
                textFormat: Text.PlainText
                color: Looks.overlay.ink
                font.pixelSize: 17
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }

            Text {
                objectName: "appDialogMessage"
                Layout.fillWidth: true
                text: dialog.open ? dialog.question.message : ""
                textFormat: Text.PlainText
                color: dialog.open && dialog.question.title ? Looks.overlay.inkMuted : Looks.overlay.ink
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }

            TextField {
                id: field
                objectName: "appDialogField"
                Layout.fillWidth: true
                visible: dialog.kind === "prompt"
                echoMode: dialog.open && dialog.question.password ? TextInput.Password : TextInput.Normal
                placeholderText: dialog.open ? dialog.question.placeholder : ""
                placeholderTextColor: Looks.overlay.inkMuted
                color: Looks.overlay.ink
                font.pixelSize: 14
                background: Rectangle {
                    radius: Looks.radiusSmall
                    color: Looks.overlay.elevated
                    border.width: 1
                    border.color: field.activeFocus ? Looks.accent : Looks.overlay.divider
                }
                onAccepted: dialog.confirm()
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 8

                Item { Layout.fillWidth: true }

                FrameButton {
                    objectName: "appDialogCancel"
                    visible: dialog.kind !== "alert"
                    text: qsTr("Cancel")
                    surface: Looks.overlay
                    onClicked: dialog.cancel()
                }

                FrameButton {
                    objectName: "appDialogConfirm"
                    primary: true
                    danger: dialog.open && !!dialog.question.danger
                    surface: Looks.overlay
                    text: dialog.open && dialog.question.confirmLabel ? dialog.question.confirmLabel
                        : dialog.kind === "alert" ? qsTr("OK") : qsTr("Confirm")
                    onClicked: dialog.confirm()
                }
            }
        }
    }
}
