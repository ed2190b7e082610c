import QtQuick
import Quillo.Stores 1.0

// Stands in for a route whose view is not built yet.
Rectangle {
    objectName: "emptyFrame"
    property string routeName
    color: Looks.app
}
