import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// Reorders and hides the home list's sections; changes apply at once and are saved to the
// account (so every device follows).
ModalFrame {
    id: modal

    objectName: "arrangeSections"
    cardWidth: 400

    readonly property var names: ({ fav: qsTr("Favorites"), convo: qsTr("Conversations"), dm: qsTr("Direct messages") })
    readonly property var glyphs: ({ fav: "⭐", convo: "💬", dm: "✉️" })
    readonly property var prefs: Chat.sidebarPrefs
    readonly property var rows: prefs.order.filter(k => names[k] !== undefined)
    readonly property int shownCount: rows.filter(k => prefs.hidden.indexOf(k) < 0).length

    ColumnLayout {
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            Text { Layout.fillWidth: true; text: qsTr("Arrange sections"); color: Looks.overlay.ink; font.pixelSize: 18; font.weight: Font.Bold }
            IconButton { objectName: "arrangeClose"; glyph: "×"; tip: qsTr("Close"); onClicked: modal.closeRequested() }
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Reorder your home list, or hide sections you don’t use. Synced to all your devices.")
            color: Looks.overlay.inkMuted
            font.pixelSize: 13
        }
        Repeater {
            model: modal.rows
            delegate: RowLayout {
                id: sectionRow
                required property string modelData
                required property int index
                readonly property string name: modal.names[modelData]
                readonly property bool hidden: modal.prefs.hidden.indexOf(modelData) >= 0
                objectName: "arrangeRow_" + modelData
                Layout.fillWidth: true
                opacity: hidden ? 0.5 : 1
                Text { text: modal.glyphs[sectionRow.modelData]; font.pixelSize: 16 }
                Text { Layout.fillWidth: true; text: sectionRow.name; color: Looks.overlay.ink; font.pixelSize: 14 }
                IconButton {
                    objectName: "moveUp_" + sectionRow.modelData
                    glyph: "↑"
                    tip: qsTr("Move %1 up").arg(sectionRow.name)
                    enabled: sectionRow.index > 0
                    onClicked: Chat.moveSection(sectionRow.modelData, -1)
                }
                IconButton {
                    objectName: "moveDown_" + sectionRow.modelData
                    glyph: "↓"
                    tip: qsTr("Move %1 down").arg(sectionRow.name)
                    enabled: sectionRow.index < modal.rows.length - 1
                    onClicked: Chat.moveSection(sectionRow.modelData, 1)
                }
                IconButton {
                    objectName: "toggleHidden_" + sectionRow.modelData
                    glyph: sectionRow.hidden ? "◌" : "●"
                    tip: sectionRow.hidden ? qsTr("Show") : qsTr("Hide")
                    Accessible.name: sectionRow.hidden ? qsTr("Show %1").arg(sectionRow.name) : qsTr("Hide %1").arg(sectionRow.name)
                    enabled: sectionRow.hidden || modal.shownCount > 1
                    onClicked: Chat.toggleSectionHidden(sectionRow.modelData)
                }
            }
        }
        FrameButton {
            objectName: "arrangeDone"
            Layout.alignment: Qt.AlignRight
            primary: true
            surface: Looks.overlay
            text: qsTr("Done")
            onClicked: modal.closeRequested()
        }
    }
}
