import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Conversation
import Quillo.Stores 1.0

// The open room's messages: day dividers, grouped rows, the NEW marker, older history paged in
// at the top without moving what is in view, and the new-messages button.
Item {
    id: list

    property bool inThread: false
    // A narrow window: a held message opens its action sheet.
    property bool narrow: false
    // Local state: the message whose picker is open, the one being edited (with its text), the
    // one waiting for delete confirmation, the new messages below the view, stuck to the bottom.
    property string pickerFor: ""
    property Item pickerAnchor: null
    property string editingId: ""
    property string editText: ""
    property string confirmDeleteId: ""
    property int newBelow: 0
    // The message shown after a jump (search result, pinned message), tinted for a moment.
    property string highlightId: ""
    // A jump took the view somewhere: the opening placement leaves it there.
    property bool jumped: false
    property bool stuck: true
    // Where the list stood at its last move, to tell which way it goes.
    property real lastY: 0
    // The open room lets link previews show.
    readonly property bool previewsAllowed: !!Chat.activeRoom && Chat.roomPreviewsEnabled(Chat.activeRoomId)
    // Placed after opening, once the content settled; paging starts from then on.
    readonly property bool placed: pager.ready
    // Older history is coming in, or the rows in view are being held in place after it.
    readonly property bool paging: pager.busy || hold.running

    objectName: "messageList"

    function nearBottom() {
        return listView.contentHeight + listView.originY - (listView.contentY + listView.height) < 100
    }
    function scrollToBottom() {
        listView.positionViewAtEnd()
        list.stuck = true
        list.newBelow = 0
    }
    // Kept at the bottom while stuck to it (checked when the call runs: the user may have
    // scrolled away since it was asked for).
    function followBottom() {
        if (list.stuck && !pager.busy)
            list.scrollToBottom()
    }
    // Where the list opens: the NEW marker a third down the view, else the bottom.
    function placeOnOpen() {
        if (list.jumped)
            return
        const marker = entries.rowOfKey("newline")
        if (!list.inThread && marker >= 0) {
            listView.positionViewAtIndex(marker, ListView.Beginning)
            listView.contentY = Math.max(listView.originY, listView.contentY - listView.height / 3)
            list.stuck = list.nearBottom()
        } else {
            list.scrollToBottom()
        }
    }
    // Brings a message to the middle of the view and tints it for 2.4 seconds.
    function jumpTo(messageId) {
        const row = entries.rowOf(messageId)
        if (row < 0)
            return
        list.jumped = true
        listView.positionViewAtIndex(row, ListView.Center)
        list.stuck = list.nearBottom()
        list.highlightId = messageId
        highlightTimer.restart()
    }
    // A jump whose message could not be brought in.
    function reportMissing(unreachable) {
        Ui.showAlert(unreachable ? qsTr("Couldn’t load that message. Check your connection and try again.")
                                 : qsTr("That message couldn’t be found. It may have been deleted, or it’s from before you joined."))
    }
    function openPicker(messageId, anchor) {
        if (list.pickerFor === messageId) {
            list.pickerFor = ""
            return
        }
        list.pickerFor = messageId
        list.pickerAnchor = anchor
        picker.atBottom = false
        picker.open()
    }
    function openPickerAtBottom(messageId) {
        list.pickerFor = messageId
        list.pickerAnchor = null
        picker.atBottom = true
        picker.open()
    }
    function openSheet(message) {
        actionSheet.show(message)
    }
    function startEdit(message) {
        list.editText = message.body
        list.editingId = message.id
    }
    function saveEdit() {
        const text = list.editText.trim()
        if (text !== "")
            Chat.editMessage(list.editingId, text)
        list.editingId = ""
    }

    Connections {
        target: Chat
        enabled: !list.inThread
        function onJumpRequested(eventId) { Qt.callLater(list.jumpTo, eventId) }
        function onJumpFailed(eventId, unreachable) { list.reportMissing(unreachable) }
    }
    Timer {
        id: highlightTimer
        interval: 2400
        onTriggered: list.highlightId = ""
    }

    // The page's rows are about to come in at the top: what is in view now is what stays in
    // place. (A new message at the bottom meanwhile is not the page.)
    Connections {
        target: entries
        enabled: pager.busy && !pager.noted
        function onRowsAboutToBeInserted(parent, first, last) { if (first === 0) pager.land() }
        function onRowsAboutToBeRemoved(parent, first, last) { if (first === 0) pager.land() }
    }

    MessageEntries {
        id: entries
        chat: Chat
        inThread: list.inThread
        onTailAdded: (others, mine) => {
            if (mine) {
                list.scrollToBottom()
            } else if (!list.stuck) {
                list.newBelow += others
            }
        }
    }

    ListView {
        id: listView
        objectName: "messageListView"
        anchors.fill: parent
        clip: true
        model: entries
        reuseItems: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: ahead.full
        // No attached scroll bar: with rows of estimated height it writes back positions that
        // move the rows in view.

        // A fixed height, so that its text appearing moves no row.
        header: Item {
            width: listView.width
            height: 32
            Text {
                objectName: "beginningOfConversation"
                visible: !Chat.loadingOlder && !Chat.canLoadOlder && entries.count > 0 && !welcome.visible
                anchors.centerIn: parent
                text: qsTr("Beginning of the conversation")
                color: Looks.inkMuted
                font.pixelSize: 12
            }
        }
        // Room for the hover toolbar of the last row, which stands a little above the row's top.
        footer: Item { width: listView.width; height: 16 }

        delegate: EntryDelegate {
            width: listView.width
            messageList: list
        }

        onContentYChanged: {
            if (hold.running)
                Qt.callLater(pager.reanchor)
            list.stuck = list.nearBottom()
            if (list.stuck)
                list.newBelow = 0
            // While the reader heads up through the history, a screen and the rows made ahead
            // before the top, so that the page is in before they get there and lands above every
            // row made, none of which need move. (Not at the bottom of a short room: a page that
            // lands with the top in view pushes the rows down, and those it pushes out are made
            // again.)
            const up = contentY < list.lastY && !list.stuck
            list.lastY = contentY
            if (contentY - originY < (up ? Math.max(80, height + ahead.full) : 80) && Chat.canLoadOlder
                    && !Chat.loadingOlder && entries.count > 0 && pager.ready && !pager.busy)
                pager.load()
        }
        onContentHeightChanged: {
            if (hold.running)
                Qt.callLater(pager.reanchor)
            else if (list.stuck && !pager.busy)
                Qt.callLater(list.followBottom)
        }
        onOriginYChanged: if (hold.running) Qt.callLater(pager.reanchor)
        onHeightChanged: if (list.stuck) Qt.callLater(list.followBottom)
    }

    // Paging: the first row in view is noted just before older history comes in (the reader
    // may go on scrolling while it loads) and put back in the same place afterwards.
    QtObject {
        id: pager
        property bool busy: false
        // Not before the list has been placed once, so opening a short room does not page at once.
        property bool ready: false
        property bool noted: false
        property string anchorKey: ""
        property real anchorOffset: 0
        function load() {
            busy = true
            Qt.callLater(pager.startLoad)
        }
        // After the scroll that asked for it has settled. Noted now as well, for a page whose
        // rows do not come in at the top.
        function startLoad() {
            noteAnchor()
            noted = false
            Chat.loadOlder(function () { Qt.callLater(pager.restore) })
        }
        // Called as the page's rows come in. Rows inserted next to a row made would all be made
        // at once, in the frame the page lands in: when the reader got that near the top,
        // nothing is made ahead for a while, and the margin grows back a step a frame.
        function land() {
            noteAnchor()
            if (listView.contentY - listView.originY < listView.cacheBuffer + 1) {
                ahead.stop()
                listView.cacheBuffer = 0
            }
        }
        // The first message row in view (not the header, a day divider or the marker, which
        // move when older messages come in above them).
        // Nor the first message held, whose header may go when the page brings its sender's
        // earlier messages: rows below it would move.
        function noteAnchor() {
            noted = true
            anchorKey = ""
            let first = 0
            while (first < entries.count && (entries.keyAt(first).startsWith("d-") || entries.keyAt(first) === "newline"))
                ++first
            const firstKey = entries.keyAt(first)
            for (let y = listView.contentY; y < listView.contentY + listView.height; y += 8) {
                const row = listView.indexAt(listView.width / 2, y)
                const key = entries.keyAt(row)
                if (row >= 0 && !key.startsWith("d-") && key !== "newline" && key !== firstKey) {
                    const item = listView.itemAtIndex(row)
                    anchorKey = key
                    anchorOffset = item ? item.y - listView.contentY : 0
                    break
                }
            }
        }
        function restore() {
            listView.forceLayout()
            const row = anchorKey !== "" ? entries.rowOfKey(anchorKey) : -1
            // A row still made is moved back by the hold below; positioning the list anew would
            // make every row in view again.
            if (row >= 0 && !listView.itemAtIndex(row))
                listView.positionViewAtIndex(row, ListView.Beginning)
            hold.begin()
            reanchor()
            ahead.start()
            busy = false
        }
        // Puts the noted row back where it was; the list re-estimates the rows above it while
        // they are made, which moves it for a short while.
        function reanchor() {
            if (anchorKey === "" || listView.moving || !hold.running)
                return false
            const item = listView.itemAtIndex(entries.rowOfKey(anchorKey))
            if (!item || Math.abs(item.y - listView.contentY - anchorOffset) <= 0.5)
                return false
            listView.contentY = item.y - anchorOffset
            return true
        }
    }
    // Rows beyond the view are made ahead of time; after a page landed the margin grows back a
    // step a frame, so that its rows are made a few at a time.
    Timer {
        id: ahead
        readonly property int full: 600
        interval: 16
        repeat: true
        onTriggered: {
            listView.cacheBuffer = Math.min(full, listView.cacheBuffer + 100)
            if (listView.cacheBuffer >= full)
                stop()
        }
    }
    // Checks the noted row every 50 ms until it stood still for 1.5 s (or 10 s have passed, so it
    // never fights the list for good); stops when the user moves the list.
    Timer {
        id: hold
        property int still: 0
        property int ticks: 0
        function begin() { still = 0; ticks = 0; restart() }
        interval: 50
        repeat: true
        onTriggered: {
            still = pager.reanchor() ? 0 : still + 1
            if (still >= 30 || ++ticks >= 200 || listView.moving) {
                stop()
                // The rows made and dropped while paging left garbage on the script heap. It is
                // collected now, while the list stands still, rather than whenever the heap
                // fills, which may be in the middle of a scroll.
                if (!listView.moving)
                    gc()
            }
        }
    }

    // Placing the list on opening, again while the content settles.
    Timer {
        id: settle
        property int step: 0
        readonly property var delays: [60, 140, 300, 500]
        interval: delays[0]
        onTriggered: {
            list.placeOnOpen()
            if (++step < delays.length) {
                interval = delays[step]
                start()
            } else {
                pager.ready = true
            }
        }
    }
    // Placed at once, so that the first frame already shows where the list opens.
    Component.onCompleted: {
        list.placeOnOpen()
        Qt.callLater(list.placeOnOpen)
        settle.start()
    }

    // Floats over the top, so that rows stay where they are while older history loads.
    Rectangle {
        objectName: "loadingOlder"
        visible: Chat.loadingOlder || Chat.findingMessage
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 6
        width: loadingText.implicitWidth + 20
        height: 22
        radius: 11
        color: Looks.elevated
        border.color: Looks.divider
        Text {
            id: loadingText
            anchors.centerIn: parent
            text: Chat.findingMessage ? qsTr("Finding the message…") : qsTr("Loading earlier messages…")
            color: Looks.inkMuted
            font.pixelSize: 12
        }
    }

    // The welcome block of a conversation without messages yet.
    Column {
        id: welcome
        objectName: "emptyConversation"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        spacing: 10
        visible: !list.inThread && Chat.ready && entries.onlyNotices && !!Chat.activeRoom
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "👋"; font.pixelSize: 40 }
        PlainText {
            objectName: "emptyConversationTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 2
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.DemiBold
            text: Chat.activeRoom ? qsTr("This is the beginning of ") + (Chat.activeRoom.isDirect ? "" : "#") + Chat.activeRoom.name : ""
        }
        Text {
            objectName: "emptyConversationText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Looks.inkMuted
            font.pixelSize: 13
            text: !Chat.activeRoom ? ""
                : (Chat.activeRoom.isDirect ? qsTr("Just the two of you so far.")
                   : Chat.activeRoom.memberCount > 1 ? qsTr("%1 members are here.").arg(Chat.activeRoom.memberCount)
                   : qsTr("You’re first in.")) + qsTr(" Say hello, or pin something worth keeping.")
        }
        TextButton {
            objectName: "sayHello"
            anchors.horizontalCenter: parent.horizontalCenter
            primary: true
            text: qsTr("👋 Say hello")
            onClicked: Chat.send("👋")
        }
    }

    // New messages arrived below the view.
    TextButton {
        objectName: "newMessagesButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        visible: list.newBelow > 0
        primary: true
        text: list.newBelow === 1 ? qsTr("1 new message") : qsTr("%1 new messages").arg(list.newBelow)
        onClicked: list.scrollToBottom()
    }

    MessageActionSheet {
        id: actionSheet
        messageList: list
    }

    ReactionPicker {
        id: picker
        anchorItem: list.pickerAnchor
        onChosen: (key) => {
            if (list.pickerFor !== "")
                Chat.toggleReaction(list.pickerFor, key)
            close()
        }
        onClosed: list.pickerFor = ""
    }

    // The delete confirmation; a press on the backdrop or Escape cancels.
    Item {
        id: deleteDialog
        readonly property bool opened: list.confirmDeleteId !== ""
        function close() { list.confirmDeleteId = "" }
        parent: opened ? list.Window.contentItem : list
        visible: opened
        anchors.fill: parent
        z: 100

        OverlayGuard { active: deleteDialog.opened; onCloseRequested: deleteDialog.close() }
        Rectangle {
            anchors.fill: parent
            color: "#000000"
            opacity: 0.45
            MouseArea { anchors.fill: parent; onPressed: deleteDialog.close() }
        }
        Rectangle {
            objectName: "deleteDialog"
            anchors.centerIn: parent
            width: Math.min(360, parent.width - 32)
            height: dialogColumn.implicitHeight + 40
            radius: Looks.radiusLarge
            color: Looks.overlay.panel
            border.color: Looks.overlay.divider
            MouseArea { anchors.fill: parent }
            Column {
                id: dialogColumn
                anchors.fill: parent
                anchors.margins: 20
                spacing: 10
                Text { text: qsTr("Delete message?"); color: Looks.overlay.ink; font.pixelSize: 16; font.weight: Font.DemiBold }
                Text { text: qsTr("This permanently removes it."); color: Looks.overlay.inkMuted; font.pixelSize: 13 }
                Row {
                    spacing: 8
                    anchors.right: parent.right
                    TextButton {
                        objectName: "deleteCancel"
                        text: qsTr("Cancel")
                        onClicked: deleteDialog.close()
                    }
                    TextButton {
                        objectName: "deleteConfirm"
                        primary: true
                        danger: true
                        text: qsTr("Delete")
                        onClicked: {
                            Chat.deleteMessage(list.confirmDeleteId)
                            deleteDialog.close()
                        }
                    }
                }
            }
        }
    }
}
