import QtQuick
import Quillo.Stores 1.0

// The decorative tree: a leafy crown and trunk in gold, inside a ring of dots unless `ring` is off.
Canvas {
    id: tree

    property bool ring: true
    readonly property color gold: "#d4a73a"

    implicitWidth: 28
    implicitHeight: 28

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height)
        const cx = width / 2
        const pad = ring ? s * 0.2 : 0
        const inner = s - 2 * pad
        ctx.fillStyle = tree.gold
        ctx.strokeStyle = tree.gold
        if (ring) {
            for (let i = 0; i < 16; ++i) {
                const a = i / 16 * Math.PI * 2
                ctx.beginPath()
                ctx.arc(cx + Math.cos(a) * s * 0.46, height / 2 + Math.sin(a) * s * 0.46, s * 0.025, 0, Math.PI * 2)
                ctx.fill()
            }
        }
        const top = (height - inner) / 2
        // trunk
        ctx.fillRect(cx - inner * 0.06, top + inner * 0.55, inner * 0.12, inner * 0.42)
        // crown: three overlapping leaves
        const blobs = [[0, 0.32, 0.3], [-0.2, 0.45, 0.22], [0.2, 0.45, 0.22]]
        for (const b of blobs) {
            ctx.beginPath()
            ctx.arc(cx + b[0] * inner, top + b[1] * inner, b[2] * inner, 0, Math.PI * 2)
            ctx.fill()
        }
    }
    onRingChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
}
