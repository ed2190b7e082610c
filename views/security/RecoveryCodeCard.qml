import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillo.App
import Quillo.Security
import Quillo.Stores 1.0

// The recovery code of the automatic set-up, over everything until the user saved it.
Item {
    id: card

    readonly property string code: Chat.pendingRecoveryCode || ""
    property bool copied: false
    property bool downloaded: false
    property bool showCopied: false

    objectName: "recoveryCodeCard"
    anchors.fill: parent
    z: 60

    function copy() {
        clip.text = card.code
        clip.selectAll()
        clip.copy()
        clip.text = ""
        card.copied = true
        card.showCopied = true
        copiedTimer.restart()
    }

    // A hidden editor is QML's way to the clipboard.
    TextEdit { id: clip; visible: false }
    Timer { id: copiedTimer; interval: 1800; onTriggered: card.showCopied = false }

    Rectangle { anchors.fill: parent; color: "#000000"; opacity: 0.55 }
    MouseArea { anchors.fill: parent } // nothing behind is reachable

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(460, card.width - 32)
        height: column.implicitHeight + 48
        radius: Looks.radiusLarge
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 14
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("You're all set — messages are encrypted")
                color: Looks.overlay.ink
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("Save this recovery code somewhere safe. It's the only way to get your messages back if you lose this device or sign in somewhere new.")
                color: Looks.overlay.inkMuted
                font.pixelSize: 13
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: codeText.implicitHeight + 20
                radius: Looks.radiusSmall
                color: Looks.overlay.elevated
                border.color: Looks.overlay.divider
                Text {
                    id: codeText
                    objectName: "recoveryCodeText"
                    anchors.centerIn: parent
                    width: parent.width - 20
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: card.code
                    color: Looks.overlay.ink
                    font.family: "monospace"
                    font.pixelSize: 15
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                FrameButton {
                    objectName: "recoveryCodeCopy"
                    surface: Looks.overlay
                    text: card.showCopied ? qsTr("Copied ✓") : qsTr("Copy")
                    onClicked: card.copy()
                }
                FrameButton {
                    objectName: "recoveryCodeDownload"
                    surface: Looks.overlay
                    text: qsTr("Download as a file")
                    onClicked: saveDialog.open()
                }
                Item { Layout.fillWidth: true }
                FrameButton {
                    objectName: "recoveryCodeSaved"
                    primary: true
                    enabled: card.copied || card.downloaded
                    text: qsTr("I've saved it")
                    ToolTip.visible: !enabled && savedHover.hovered
                    ToolTip.text: qsTr("Copy or download it first")
                    HoverHandler { id: savedHover }
                    onClicked: Chat.dismissRecoveryCode()
                }
            }
        }
    }

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        currentFile: RecoveryFile.fileName()
        nameFilters: [qsTr("Text files (*.txt)")]
        onAccepted: {
            if (RecoveryFile.save(selectedFile, card.code))
                card.downloaded = true
        }
    }
}
