import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// A space as a row of the tree skins' sidebars: picture, name, badge and the manage gear.
Rectangle {
    id: row

    property string spaceId: ""
    property string name: ""
    property string avatarUrl: ""
    property bool pendingInvite: false
    property int mentions: 0
    property bool unread: false
    property bool expanded: false
    property bool showArrow: false
    property bool showBadge: true
    property string gearGlyph: "⚙"
    readonly property bool active: Chat.activeSpaceId === spaceId
    readonly property bool prominent: pendingInvite || active || mentions > 0 || unread || expanded
    signal pressed()
    signal manage()

    objectName: "spaceRow_" + spaceId
    implicitHeight: 34
    radius: Looks.radiusSmall
    color: active && !showArrow ? Qt.rgba(Looks.accent.r, Looks.accent.g, Looks.accent.b, 0.22)
                                : (hover.hovered ? Looks.elevated : "transparent")
    HoverHandler { id: hover }
    TapHandler { onTapped: row.pressed() }
    ToolTip.visible: hover.hovered
    ToolTip.text: pendingInvite ? qsTr("Invited to %1").arg(name) : name
    ToolTip.delay: 700

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 6
        spacing: 8
        Text { visible: row.showArrow; text: row.expanded ? "▾" : "▸"; color: Looks.inkMuted; font.pixelSize: 11 }
        Avatar { size: 24; shape: "rounded"; name: row.name; seed: row.spaceId; src: row.avatarUrl }
        PlainLabel {
            Layout.fillWidth: true
            text: row.name
            font.weight: row.prominent ? Font.Bold : Font.Normal
        }
        IconButton {
            objectName: "manageSpace"
            visible: !row.pendingInvite && (row.active || hover.hovered)
            glyph: row.gearGlyph
            tip: Looks.simple ? qsTr("Manage branch") : qsTr("Manage branch — members & settings")
            Accessible.name: qsTr("Manage branch")
            onClicked: row.manage()
        }
        CountBadge {
            visible: row.showBadge && (row.pendingInvite || (!row.active && row.mentions > 0))
            label: row.pendingInvite ? "!" : (row.mentions > 99 ? "99+" : String(row.mentions))
            count: row.pendingInvite ? 1 : row.mentions
            mention: true
        }
        UnreadDot { visible: row.showBadge && !row.pendingInvite && !row.active && row.mentions === 0 && row.unread }
    }
}
