import QtQuick
import Quillo.Stores 1.0

// Text from outside (names, bodies, topics) shown as it is, never as markup.
Text {
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    color: Looks.ink
    font.pixelSize: 14
    font.family: Looks.fontFamily
}
