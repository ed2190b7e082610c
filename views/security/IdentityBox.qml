import QtQuick
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The profile card's trust part for another user: whether their identity is verified and,
// while it is not, the way to verify them by comparing emoji.
Rectangle {
    id: box

    property string userId: ""
    property bool verified: false

    objectName: "identityBox"
    implicitHeight: row.implicitHeight + 20
    radius: Looks.radiusSmall
    color: Looks.overlay.elevated
    border.color: Looks.overlay.divider

    RowLayout {
        id: row
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 10
        Text { text: "🛡"; font.pixelSize: 20 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                objectName: "identityBoxTitle"
                Layout.fillWidth: true
                text: box.verified ? qsTr("Identity verified") : qsTr("Identity not verified")
                color: Looks.overlay.ink
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: box.verified ? qsTr("Cross-signing trusted") : qsTr("Match emoji to trust this person")
                wrapMode: Text.Wrap
                color: Looks.overlay.inkMuted
                font.pixelSize: 12
            }
        }
        FrameButton {
            objectName: "identityBoxVerify"
            visible: !box.verified
            surface: Looks.overlay
            primary: true
            implicitHeight: 30
            text: qsTr("Verify")
            onClicked: Chat.startUserVerification(box.userId)
        }
    }
}
