import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Quillo.App
import Quillo.Stores 1.0

// The root view: update banner, the current route's view, the duplicate-instance screen and
// the application-wide question dialog, scaled by the zoom.
Item {
    id: root
    objectName: "app"

    readonly property real zoom: Ui.scale

    Rectangle {
        anchors.fill: parent
        color: Looks.app
    }

    AppKeys {
        window: root.Window.window
        ui: Ui
        router: Router
    }

    // The reload rebuilds everything below from the stores.
    Connections {
        target: Ui
        function onGenerationChanged() {
            frame.active = false
            frame.active = true
        }
    }

    Loader {
        id: frame
        objectName: "appFrame"
        width: root.width / root.zoom
        height: root.height / root.zoom
        scale: root.zoom
        transformOrigin: Item.TopLeft
        sourceComponent: Item {
            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                UpdateBanner {
                    Layout.fillWidth: true
                    visible: Update.visible
                }

                Loader {
                    objectName: "routeView"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    source: Router.viewSource(Router.name)
                    onLoaded: if (item && item.hasOwnProperty("routeName")) item.routeName = Router.name
                }
            }

            AlreadyOpen {
                anchors.fill: parent
                visible: InstanceGuard.isDuplicate
            }

            // The signed-in layer: runs the chat store for the active session.
            Loader {
                objectName: "authedLayer"
                active: Auth.isAuthenticated && !InstanceGuard.isDuplicate
                sourceComponent: Item {
                    AuthedLayer {
                        chat: Chat
                        sessions: ChatSessions
                        host: Host
                        window: root.Window.window
                    }
                    // Matrix permalinks open inside the program.
                    RoomLinkOpener { id: roomLinks }
                    Connections {
                        target: Links
                        function onPermalink(identifier, label) {
                            if (identifier.startsWith("@"))
                                Ui.openProfile(identifier)
                            else
                                roomLinks.open(identifier, label)
                        }
                    }
                    Component.onCompleted: Ui.setEscapeHook(function() { return Chat.escapeInnermost() })
                    Component.onDestruction: Ui.clearEscapeHook()
                }
            }

            // Loaded by address so that a fault in a dialog never keeps the frame from starting.
            Loader {
                objectName: "addAccountLoader"
                anchors.fill: parent
                active: Ui.addAccountOpen
                source: "auth/AddAccountModal.qml"
            }

            AppDialog {
                anchors.fill: parent
            }
        }
    }

    Component.onCompleted: {
        InstanceGuard.start()
        Update.start()
    }
}
