import QtQuick
import Quillo.Stores 1.0

// The invitations glyph: an inbox tray; a nest in the branchy skin.
Text {
    text: Looks.branchy ? "🪺" : "📥"
    font.pixelSize: 14
}
