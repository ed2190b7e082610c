import QtQuick
import Quillo.Home

// The signed-in home route.
AppShell {
    objectName: "homeView"
    property string routeName
}
