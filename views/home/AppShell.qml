import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Security
import Quillo.Conversation
import Quillo.Home
import Quillo.Stores 1.0

// The frame of the signed-in home: top bar, security strip, the skin's sidebar, the main
// area, the narrow layout's tab bar, and the dialogs the stores open.
Item {
    id: shell

    objectName: "appShell"

    readonly property bool narrow: width <= 767
    readonly property bool focusMode: Ui.chatFocus && Chat.view === "room" && Chat.activeRoomId !== ""
    readonly property bool showList: !narrow || Ui.mobilePane === "list"
    readonly property bool showMain: !narrow || Ui.mobilePane !== "list"
    readonly property bool roomFillsPane: narrow && Ui.mobilePane !== "list" && Chat.view === "room" && Chat.activeRoomId !== ""
    property bool arrangeOpen: false
    property bool createSpaceOpen: false
    property bool stripDismissed: false

    // The narrow layout follows the conversation.
    Connections {
        target: Chat
        function onRoomSelected() { Ui.showConversation() }
        function onViewChanged() { if (Chat.view !== "room") Ui.showConversation() }
    }

    // A new account: the strip's dismissal and the games windows go.
    Connections {
        target: Auth
        function onSessionChanged() {
            shell.stripDismissed = false
            Ui.closeGames()
            Ui.closeGamesDock()
        }
    }

    Shortcut {
        sequences: ["Ctrl+K", "Ctrl+Shift+K"]
        context: Qt.WindowShortcut
        onActivated: Ui.commandOpen ? Ui.closeCommand() : Ui.openCommand()
    }
    Shortcut {
        sequence: "Ctrl+\\"
        context: Qt.WindowShortcut
        onActivated: Ui.toggleSpacesRail()
    }
    Shortcut {
        sequence: "Ctrl+."
        context: Qt.WindowShortcut
        onActivated: if (Chat.activeRoomId !== "") Ui.toggleChatFocus()
    }

    Rectangle { anchors.fill: parent; color: Looks.app }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TopBar {
            Layout.fillWidth: true
            visible: !shell.narrow && !shell.focusMode
        }
        SecurityStrip {
            Layout.fillWidth: true
            narrow: shell.narrow
            dismissed: shell.stripDismissed
            onDismissedChanged: shell.stripDismissed = dismissed
            visible: !shell.focusMode && (needsSetup || (needsRecovery && !dismissed))
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // The skin's sidebar area; only the shown one exists.
            Loader {
                objectName: "sidebarArea"
                Layout.fillHeight: true
                Layout.preferredWidth: shell.narrow ? -1 : (Looks.tree ? 280 : 270 + (Ui.spacesRailOpen ? 84 : 0))
                Layout.fillWidth: shell.narrow
                active: !shell.focusMode && shell.showList
                visible: active
                sourceComponent: Looks.tree ? (shell.narrow ? mobileHome : (Looks.branchy ? branchy : simple)) : classic
            }
            Rectangle {
                visible: !shell.narrow && !shell.focusMode
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Looks.divider
            }
            ChannelView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: shell.focusMode || shell.showMain
                narrow: shell.narrow
                welcomePicture: Component { LifeTree { ring: true } }
            }
        }

        MobileTabBar {
            Layout.fillWidth: true
            visible: shell.narrow && !shell.focusMode && !shell.roomFillsPane
        }
    }

    Component {
        id: classic
        RowLayout {
            spacing: 0
            SpacesRail {
                Layout.fillHeight: true
                Layout.preferredWidth: Ui.spacesRailOpen ? (shell.narrow ? 72 : 84) : 0
                visible: Layout.preferredWidth > 0
                narrow: shell.narrow
                onCreateSpaceRequested: shell.createSpaceOpen = true
                Behavior on Layout.preferredWidth { NumberAnimation { duration: 200 } }
            }
            ClassicSidebar {
                Layout.fillHeight: true
                Layout.fillWidth: true
                narrow: shell.narrow
                onArrangeRequested: shell.arrangeOpen = true
            }
        }
    }
    Component {
        id: branchy
        BranchySidebar { onArrangeRequested: shell.arrangeOpen = true }
    }
    Component {
        id: simple
        SimpleSidebar { onArrangeRequested: shell.arrangeOpen = true }
    }
    Component {
        id: mobileHome
        MobileHome { onArrangeRequested: shell.arrangeOpen = true }
    }

    Loader {
        anchors.fill: parent
        active: shell.arrangeOpen
        sourceComponent: ArrangeSectionsModal { onCloseRequested: shell.arrangeOpen = false }
    }
    Loader {
        anchors.fill: parent
        active: shell.createSpaceOpen
        sourceComponent: CreateSpaceDialog { onCloseRequested: shell.createSpaceOpen = false }
    }
    Loader {
        objectName: "commandPaletteLoader"
        anchors.fill: parent
        active: Ui.commandOpen
        sourceComponent: CommandPalette {}
    }
    Loader {
        objectName: "profileCardLoader"
        anchors.fill: parent
        active: Ui.profileUserId !== ""
        sourceComponent: UserProfileCard {}
    }
    SecurityDialogs {}
    SetupOverlay {}
    StartupRecovery {}
}
