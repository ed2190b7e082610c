import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.Stores 1.0

// A labelled text field of the sign-in forms, with an optional hint below it.
ColumnLayout {
    id: field

    property alias label: caption.text
    property alias text: input.text
    property alias placeholder: input.placeholderText
    property alias input: input
    property string hint: ""
    property bool secret: false
    property var palette: Looks

    signal accepted()

    spacing: 6

    Text {
        id: caption
        color: field.palette.ink
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    TextField {
        id: input
        Layout.fillWidth: true
        implicitHeight: 38
        color: field.palette.ink
        placeholderTextColor: field.palette.inkMuted
        selectionColor: Looks.accent
        font.pixelSize: 14
        leftPadding: 12
        rightPadding: 12
        echoMode: field.secret ? TextInput.Password : TextInput.Normal
        inputMethodHints: field.secret ? (Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText)
                                       : (Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText)
        Accessible.name: caption.text
        background: Rectangle {
            radius: Looks.radiusSmall
            color: field.palette.app
            border.width: 1
            border.color: input.activeFocus ? Looks.accent : field.palette.divider
        }
        onAccepted: field.accepted()
    }

    Text {
        Layout.fillWidth: true
        visible: field.hint !== ""
        text: field.hint
        color: field.palette.inkMuted
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
