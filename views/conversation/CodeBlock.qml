import QtQuick
import Quillo.Stores 1.0

// A code block of a message. One of more than 16 lines, or taller than 308 pixels, is clamped
// to 260 with a fade at its foot and a "Show more" button that unfolds it.
Column {
    id: block

    property string html: ""
    property int lines: 0
    property bool expanded: false
    property bool selectable: true
    readonly property bool folds: lines > 16 || body.implicitHeight > 260 + 48

    objectName: "codeBlock"
    spacing: 2

    Item {
        objectName: "codeBlockFrame"
        width: block.width
        height: block.folds && !block.expanded ? 260 : body.implicitHeight
        clip: true
        RichBody {
            id: body
            width: parent.width
            selectable: block.selectable
            html: block.html
        }
        Rectangle {
            visible: block.folds && !block.expanded
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 48
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(Looks.app.r, Looks.app.g, Looks.app.b, 0) }
                GradientStop { position: 1; color: Looks.app }
            }
        }
    }
    Text {
        objectName: "codeFoldToggle"
        visible: block.folds
        text: block.expanded ? qsTr("Show less") : qsTr("Show more")
        color: Looks.accent
        font.pixelSize: 12
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Button
        Accessible.name: text
        TapHandler {
            cursorShape: Qt.PointingHandCursor
            onTapped: block.expanded = !block.expanded
        }
    }
}
