import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The classic layout's "Create a space".
ModalFrame {
    id: modal

    objectName: "createSpaceDialog"
    cardWidth: 440

    function submit() {
        const name = nameField.text.trim()
        if (name === "")
            return
        const isPublic = publicBox.checked
        nameField.text = ""
        publicBox.checked = false
        modal.closeRequested()
        Chat.createSpace(name, isPublic, function(error) {
            if (error)
                Ui.showAlert(qsTr("Couldn't create the space. Please try again."))
        })
    }

    ColumnLayout {
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 10
        Text { text: qsTr("Create a space"); color: Looks.overlay.ink; font.pixelSize: 18; font.weight: Font.Bold }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("A space groups channels together — like a team or project area. You can add channels to it afterward.")
            color: Looks.overlay.inkMuted
            font.pixelSize: 13
        }
        Text { text: qsTr("Space name"); color: Looks.overlay.ink; font.pixelSize: 13; font.weight: Font.DemiBold }
        TextField {
            id: nameField
            objectName: "spaceNameField"
            Layout.fillWidth: true
            placeholderText: qsTr("e.g. Engineering")
            focus: true
            onAccepted: modal.submit()
        }
        CheckBox {
            id: publicBox
            objectName: "publicSpaceBox"
            text: qsTr("Public space")
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Anyone on your workspace can find and join it.")
            color: Looks.overlay.inkMuted
            font.pixelSize: 12
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            FrameButton { text: qsTr("Cancel"); surface: Looks.overlay; onClicked: modal.closeRequested() }
            FrameButton {
                objectName: "createSpaceSubmit"
                primary: true
                text: qsTr("Create space")
                enabled: nameField.text.trim() !== ""
                onClicked: modal.submit()
            }
        }
    }
}
