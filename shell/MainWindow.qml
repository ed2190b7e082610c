import QtQuick
import QtQuick.Window

// The program's one window, "main". It shows the application frame's root view when that
// module is built in, and the logo on the window colour otherwise.
Window {
    id: window

    // The host services object; the title follows its unread count.
    property QtObject host: null
    // The application's root view; left empty when the frame is not part of this build.
    property url appSource: ""
    // The application's looks; the window shows their `app` colour behind the views.
    property QtObject looks: null

    objectName: "main"
    title: host ? host.windowTitle : "Quillo Chat"
    width: 1200
    height: 800
    minimumWidth: 760
    minimumHeight: 560
    visible: true
    color: looks ? looks.app : "#ffffff"

    // Not every platform holds a window to its minimum (offscreen, some Wayland compositors).
    onWidthChanged: if (width < minimumWidth) width = minimumWidth
    onHeightChanged: if (height < minimumHeight) height = minimumHeight

    Loader {
        id: app
        objectName: "appLoader"
        anchors.fill: parent
        source: window.appSource
        asynchronous: false
    }

    Image {
        objectName: "placeholderLogo"
        anchors.centerIn: parent
        visible: app.status !== Loader.Ready
        source: visible ? "image://assets/logo.png" : ""
        sourceSize: Qt.size(160, 160)
    }
}
