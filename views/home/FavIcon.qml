import QtQuick
import Quillo.Stores 1.0

// The favourite glyph: a star, outline or filled; an acorn in the branchy skin.
Text {
    property bool filled: false
    text: Looks.branchy ? (filled ? "🌰" : "○") : (filled ? "★" : "☆")
    color: filled ? "#e8b339" : Looks.inkMuted
    font.pixelSize: 14
}
