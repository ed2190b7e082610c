import QtQuick
import Quillo.Stores 1.0

// Puts its owner on the overlay stack while `active` holds (for its whole life by default),
// so Escape closes the newest floating surface first.
QtObject {
    id: guard

    property bool active: true
    signal closeRequested()

    property int _entry: 0

    function _sync() {
        if (active && _entry === 0)
            _entry = Ui.registerOverlay(function() { guard.closeRequested() })
        else if (!active && _entry !== 0) {
            Ui.removeOverlay(_entry)
            _entry = 0
        }
    }

    onActiveChanged: _sync()
    Component.onCompleted: _sync()
    Component.onDestruction: if (_entry !== 0) Ui.removeOverlay(_entry)
}
