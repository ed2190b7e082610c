import QtQml
import Quillo.Stores 1.0

// Where a conversation link leads: a room of mine opens (at the linked message, if any);
// anything else is looked at from outside and offered to join.
QtObject {
    // `identifier`: a room id or alias, optionally followed by "/" and an event id; `label`:
    // the link's text.
    function open(identifier, label) {
        const slash = identifier.indexOf("/")
        const room = slash > 0 ? identifier.slice(0, slash) : identifier
        const eventId = slash > 0 ? identifier.slice(slash + 1).split("?")[0] : ""
        const name = label.replace(/^#/, "")
        if (Chat.openKnownRoom(room, eventId))
            return
        Chat.getRoomPreview(room, function (error, preview) {
            if (preview && Chat.openKnownRoom(preview.id, eventId))
                return
            const title = preview && preview.name ? preview.name : name !== "" ? name : qsTr("this conversation")
            let text = qsTr("You’ll join it if it’s public.")
            if (preview) {
                const count = preview.memberCount || 0
                const members = count === 1 ? qsTr("%1 member").arg(count) : qsTr("%1 members").arg(count)
                text = preview.topic ? preview.topic + "\n\n" + members : members
            }
            Ui.showConfirm(text, { title: qsTr("Join ") + title + "?", confirmLabel: qsTr("Join") }, function (ok) {
                if (!ok)
                    return
                Chat.joinPublicRoom(preview ? preview.id : room, function (joinError) {
                    if (joinError)
                        Ui.showAlert(qsTr("This conversation is private — you need an invite to join."))
                })
            })
        })
    }
}
