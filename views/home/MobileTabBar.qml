import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The narrow layout's tab bar: Chats, Threads, Mentions, Favorites and You.
Rectangle {
    id: bar

    property bool sheetOpen: false
    readonly property bool listPane: Ui.mobilePane === "list"
    readonly property bool otherAccountsNeedYou: {
        void (AccountBadges ? AccountBadges.entries : null)
        const sessions = Auth.sessions
        for (let i = 0; i < sessions.length; ++i) {
            const s = sessions[i]
            if (s.userId === Auth.activeUserId || !AccountBadges)
                continue
            const b = AccountBadges.rowBadge(s.userId)
            if (b && (b.needsReauth || b.text))
                return true
        }
        return false
    }

    objectName: "mobileTabBar"
    implicitHeight: 58
    color: Looks.rail
    Rectangle { width: parent.width; height: 1; color: Looks.divider }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        TabButtonItem {
            objectName: "tabChats"
            glyph: "💬"; label: qsTr("Chats"); count: Chat.notificationCount
            current: bar.listPane && Ui.mobileTab !== "favorites"
            onPressed: Ui.setMobileTab("chats")
        }
        TabButtonItem {
            objectName: "tabThreads"
            glyph: "🧵"; label: qsTr("Threads"); count: Chat.branchThreadUnread
            current: !bar.listPane && Chat.view === "threads"
            onPressed: { Chat.showThreads(); Ui.showConversation() }
        }
        TabButtonItem {
            objectName: "tabMentions"
            glyph: "@"; label: qsTr("Mentions"); count: Chat.mentionCount
            current: !bar.listPane && Chat.view === "mentions"
            onPressed: { Chat.showMentions(); Ui.showConversation() }
        }
        TabButtonItem {
            objectName: "tabFavorites"
            glyph: "★"; label: qsTr("Favorites")
            current: bar.listPane && Ui.mobileTab === "favorites"
            onPressed: Ui.setMobileTab("favorites")
        }
        TabButtonItem {
            objectName: "tabYou"
            glyph: "☺"; label: qsTr("You"); dot: bar.otherAccountsNeedYou
            onPressed: Auth.sessions.length > 1 ? bar.sheetOpen = true : Router.go("settings")
        }
    }

    // The account sheet.
    Item {
        parent: bar.sheetOpen ? bar.Window.contentItem : bar
        visible: bar.sheetOpen
        anchors.fill: parent
        z: 100
        OverlayGuard { active: bar.sheetOpen; onCloseRequested: bar.sheetOpen = false }
        Rectangle {
            anchors.fill: parent
            color: "#000000"
            opacity: 0.45
            MouseArea { anchors.fill: parent; onPressed: bar.sheetOpen = false }
        }
        Rectangle {
            objectName: "accountSheet"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: sheet.implicitHeight + 24
            radius: Looks.radiusLarge
            color: Looks.overlay.panel
            MouseArea { anchors.fill: parent }
            ColumnLayout {
                id: sheet
                anchors.fill: parent
                anchors.margins: 12
                AccountSwitcher { Layout.fillWidth: true; onSwitched: bar.sheetOpen = false }
                MenuRow { text: qsTr("Settings"); onActivated: { bar.sheetOpen = false; Router.go("settings") } }
            }
        }
    }
}
