import QtQuick
import Quillo.Stores 1.0

// Sanitised message HTML as selectable rich text; links go through the link router.
TextEdit {
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    color: Looks.ink
    selectionColor: Looks.accent
    font.pixelSize: 14
    font.family: Looks.fontFamily
    onLinkActivated: (link) => Links.route(link)
    HoverHandler {
        cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
