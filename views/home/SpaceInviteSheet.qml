import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// An invitation to a space, to review from the narrow home: join, decline or leave it be.
BottomSheet {
    id: sheet

    property var space: null
    signal joined(string spaceId)

    objectName: "spaceInviteSheet"

    function show(s) {
        space = s
        open = true
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Avatar {
            size: 48
            shape: "rounded"
            name: sheet.space ? sheet.space.name : ""
            seed: sheet.space ? sheet.space.id : ""
            src: sheet.space ? sheet.space.avatarUrl : ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PlainLabel {
                Layout.fillWidth: true
                text: sheet.space ? sheet.space.name : ""
                color: Looks.overlay.ink
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            PlainLabel {
                text: qsTr("You've been invited to this branch")
                color: Looks.overlay.inkMuted
                font.pixelSize: 12
            }
        }
    }
    PlainLabel {
        visible: text !== ""
        Layout.fillWidth: true
        text: sheet.space && sheet.space.topic ? sheet.space.topic : ""
        color: Looks.overlay.inkMuted
        wrapMode: Text.Wrap
        maximumLineCount: 4
    }
    MenuRow {
        objectName: "joinSpaceInvite"
        text: qsTr("Join branch")
        onActivated: {
            const id = sheet.space.id
            sheet.open = false
            Chat.acceptSpaceInvite(id, function(error) {
                if (error)
                    Ui.showAlert(qsTr("That didn’t work: %1").arg(error))
                else
                    sheet.joined(id)
            })
        }
    }
    MenuRow {
        objectName: "declineSpaceInvite"
        danger: true
        text: qsTr("Decline invite")
        onActivated: { const id = sheet.space.id; sheet.open = false; Chat.declineSpaceInvite(id) }
    }
    MenuRow { text: qsTr("Cancel"); onActivated: sheet.open = false }
}
