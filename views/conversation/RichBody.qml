import QtQuick
import Quillo.Conversation
import Quillo.Stores 1.0

// Sanitised message HTML as selectable rich text; links go through the link router.
TextEdit {
    id: body

    // The sanitised HTML shown (`text` reads back the document's own markup once it is trimmed).
    property string html: ""
    // Off on a narrow window, where holding a message opens its action sheet instead.
    property bool selectable: true

    text: html
    onTextChanged: TextEdges.trim(body.textDocument)
    readOnly: true
    selectByMouse: selectable
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    color: Looks.ink
    selectionColor: Looks.accent
    font.pixelSize: 14
    font.family: Looks.fontFamily
    onLinkActivated: (link) => Links.route(link, anchorText(link))

    // The text of the (sanitised) anchor that points at `link`, without markup.
    function anchorText(link) {
        const anchors = /<a\s[^>]*href="([^"]*)"[^>]*>([\s\S]*?)<\/a>/g
        let m
        while ((m = anchors.exec(html)) !== null) {
            const href = m[1].replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, "<")
                .replace(/&gt;/g, ">").replace(/&amp;/g, "&")
            if (href === link)
                return m[2].replace(/<[^>]*>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&")
        }
        return ""
    }
    HoverHandler {
        cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
