import QtQuick
import Quillo.Stores 1.0

Rectangle {
    implicitWidth: 8
    implicitHeight: 8
    radius: 4
    color: Looks.accent
}
