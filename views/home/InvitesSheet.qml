import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// Every pending invitation of the narrow home in one sheet: incoming room invitations, the
// ones the user sent, and invitations to spaces. It closes by itself once none is left.
BottomSheet {
    id: sheet

    readonly property int total: Chat.invites.count + Chat.sentInvites.count + sheet.spaceInvites.length
    readonly property var spaceInvites: {
        void Chat.listRevision
        const out = []
        for (let i = 0; i < Chat.spaces.count; ++i) {
            const s = Chat.spaces.get(i)
            if (s.pendingInvite)
                out.push(s)
        }
        return out
    }
    signal spaceInviteChosen(var space)

    objectName: "invitesSheet"
    onTotalChanged: if (total === 0) open = false

    RowLayout {
        Layout.fillWidth: true
        PlainLabel {
            Layout.fillWidth: true
            text: "📥 " + qsTr("Invites")
            color: Looks.overlay.ink
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        IconButton { objectName: "closeInvites"; glyph: "✕"; tip: qsTr("Close"); onClicked: sheet.open = false }
    }
    Repeater {
        model: Chat.invites
        delegate: InviteRow {
            required property int index
            Layout.fillWidth: true
            room: (Chat.listRevision, Chat.invites.get(index)) || ({})
            narrow: true
            onAccepted: sheet.open = false
        }
    }
    Repeater {
        model: Chat.sentInvites
        delegate: InviteRow {
            required property int index
            Layout.fillWidth: true
            room: (Chat.listRevision, Chat.sentInvites.get(index)) || ({})
            sent: true
            narrow: true
        }
    }
    Repeater {
        model: sheet.spaceInvites
        delegate: MenuRow {
            required property var modelData
            objectName: "spaceInviteRow_" + modelData.id
            text: modelData.name + " · " + qsTr("Branch invite · tap to review") + "  !"
            onActivated: { sheet.open = false; sheet.spaceInviteChosen(modelData) }
        }
    }
}
