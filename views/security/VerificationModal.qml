import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillo.App
import Quillo.Stores 1.0

// The verification dialog: over everything while the chat store holds a verification record.
Item {
    id: modal

    readonly property var record: Chat.verification || ({})
    readonly property string phase: record.phase || ""
    readonly property bool isSelf: !record.crossUser
    readonly property string name: record.otherUserName || qsTr("them")
    readonly property string stage: phase === "sas" ? "comparing"
        : (phase === "done" || phase === "cancelled") ? "finished"
        : (phase === "requested" && !record.initiatedHere) ? "incoming" : "waiting"
    readonly property var emoji: record.emoji || []
    // An action was sent and its answer (a new state) has not come yet.
    property bool busy: false
    property bool confirming: false
    property bool slow: false

    objectName: "verificationModal"
    anchors.fill: parent
    z: 70

    onStageChanged: {
        busy = false
        slow = false
        if (stage === "waiting")
            slowTimer.restart()
        else
            slowTimer.stop()
    }
    Component.onCompleted: if (stage === "waiting") slowTimer.start()
    onPhaseChanged: if (phase !== "sas") confirming = false

    function cancelText(code) {
        switch (code) {
        case "m.accepted": return qsTr("You have this account open in more than one place, and another of your devices picked up the verification — finish it there. Nothing went wrong.")
        case "m.timeout": return qsTr("It timed out waiting for the other device. Make sure both are open and online, then try again.")
        case "m.mismatched_sas": return qsTr("The emoji/numbers didn’t match — for safety it was stopped. Start over and compare carefully.")
        case "m.key_mismatch": return qsTr("The keys didn’t line up. This usually means one device’s encryption state is stale — restore your recovery key on this device, then retry.")
        case "m.user":
        case "m.user_error": return qsTr("It was cancelled on one of the devices.")
        case "m.unexpected_message": return qsTr("The two devices got out of step. Close this and start the verification again.")
        case "m.unknown_method": return qsTr("The other device didn’t offer a compatible method. Update it and try again.")
        case "": return qsTr("No changes were made. You can try again any time.")
        default: return qsTr("Cancelled (") + code + qsTr("). You can try again any time.")
        }
    }

    readonly property string title: {
        if (phase === "done")
            return isSelf ? qsTr("Session verified") : name + qsTr(" verified")
        if (phase === "cancelled")
            return record.cancelCode === "m.accepted" ? qsTr("Handled on your other device") : qsTr("Verification cancelled")
        if (stage === "comparing")
            return qsTr("Do these match?")
        if (stage === "incoming")
            return isSelf ? qsTr("Verify this device?") : qsTr("Verify ") + name + qsTr("?")
        return isSelf ? qsTr("Waiting for your other device…") : qsTr("Verifying ") + name + qsTr("…")
    }
    readonly property string text: {
        if (phase === "done")
            return isSelf ? qsTr("This session is now trusted and your encrypted history has been restored.")
                : qsTr("You've confirmed ") + name + qsTr("'s identity. Their messages are now marked trusted.")
        if (phase === "cancelled")
            return cancelText(record.cancelCode || "")
        if (stage === "comparing")
            return isSelf ? qsTr("Confirm the same emoji appear in the same order on both devices. If they differ, do not approve.")
                : qsTr("Compare these with ") + name + qsTr(" over a trusted channel (in person, a call). If they differ, do not approve.")
        if (stage === "incoming")
            return isSelf ? qsTr("Another session signed in to your account is asking to be verified from this device.")
                : name + qsTr(" wants to verify identities with you. Approve to compare emoji.")
        return isSelf ? qsTr("Open your other signed-in device (or Element) and approve the request there.")
            : qsTr("Waiting for ") + name + qsTr(" to accept and compare the emoji.")
    }

    function act(fn) {
        busy = true
        fn()
    }

    // No answer for a while: the other device may be gone, and the recovery key is the way out.
    Timer {
        id: slowTimer
        interval: 20000
        onTriggered: modal.slow = true
    }

    Rectangle { anchors.fill: parent; color: "#000000"; opacity: 0.45 }
    MouseArea {
        anchors.fill: parent
        onPressed: Chat.dismissVerification()
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(480, modal.width - 32)
        height: body.implicitHeight + 48
        radius: Looks.radiusLarge
        color: Looks.overlay.panel
        border.color: Looks.overlay.divider
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: body
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12

            Canvas {
                id: shield
                objectName: "verificationShield"
                readonly property bool ticked: modal.phase === "done"
                readonly property color tone: modal.phase === "cancelled" ? Looks.mention : Looks.accent
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 44
                implicitHeight: 50
                onTickedChanged: requestPaint()
                onToneChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const w = width, h = height
                    ctx.beginPath()
                    ctx.moveTo(w / 2, 2)
                    ctx.lineTo(w - 3, h * 0.18)
                    ctx.bezierCurveTo(w - 3, h * 0.62, w * 0.72, h * 0.86, w / 2, h - 2)
                    ctx.bezierCurveTo(w * 0.28, h * 0.86, 3, h * 0.62, 3, h * 0.18)
                    ctx.closePath()
                    ctx.fillStyle = tone
                    ctx.fill()
                    if (!ticked)
                        return
                    ctx.beginPath()
                    ctx.moveTo(w * 0.3, h * 0.5)
                    ctx.lineTo(w * 0.45, h * 0.65)
                    ctx.lineTo(w * 0.72, h * 0.36)
                    ctx.strokeStyle = "#ffffff"
                    ctx.lineWidth = 4
                    ctx.lineCap = "round"
                    ctx.lineJoin = "round"
                    ctx.stroke()
                }
            }

            Text {
                objectName: "verificationTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: modal.title
                color: Looks.overlay.ink
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Text {
                objectName: "verificationText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: modal.text
                color: Looks.overlay.inkMuted
                font.pixelSize: 13
            }
            Text {
                objectName: "verificationDevice"
                visible: modal.stage !== "finished" && !!modal.record.otherDeviceId
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Device: ") + (modal.record.otherDeviceId || "")
                color: Looks.overlay.inkMuted
                font.family: "monospace"
                font.pixelSize: 12
            }

            // The seven emoji in order: four on the first row, three centred below.
            Flow {
                id: emojiFlow
                visible: modal.stage === "comparing" && modal.emoji.length > 0
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 4 * 84 + 3 * spacing
                spacing: 8
                Repeater {
                    model: modal.stage === "comparing" ? modal.emoji : []
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        objectName: "verificationEmoji" + index
                        property string symbol: modelData.symbol
                        property string name: modelData.name
                        width: 84
                        height: 84
                        radius: Looks.radiusSmall
                        color: Looks.overlay.elevated
                        border.color: Looks.overlay.divider
                        Column {
                            anchors.centerIn: parent
                            width: parent.width - 8
                            spacing: 4
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: modelData.symbol
                                font.pixelSize: 32
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                text: modelData.name
                                color: Looks.overlay.ink
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "verificationWaiting"
                visible: modal.stage === "waiting"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Waiting…")
                color: Looks.overlay.inkMuted
                font.pixelSize: 13
            }
            Text {
                objectName: "verificationSlow"
                visible: modal.stage === "waiting" && modal.slow
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("No response yet. Make sure you approve it on your other device — or if it's signed out, unlock this session with your recovery key instead.")
                color: Looks.overlay.ink
                font.pixelSize: 13
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "verificationConfirming"
                    visible: modal.stage === "comparing" && modal.confirming
                    text: qsTr("Confirming…")
                    color: Looks.overlay.inkMuted
                    font.pixelSize: 14
                }
                FrameButton {
                    objectName: "verificationMismatch"
                    visible: modal.stage === "comparing" && !modal.confirming
                    enabled: !modal.busy
                    surface: Looks.overlay
                    text: qsTr("They don't match")
                    onClicked: modal.act(Chat.rejectVerificationSas)
                }
                FrameButton {
                    objectName: "verificationMatch"
                    visible: modal.stage === "comparing" && !modal.confirming
                    enabled: !modal.busy && modal.emoji.length > 0
                    primary: true
                    text: qsTr("They match")
                    onClicked: {
                        modal.confirming = true
                        modal.act(Chat.confirmVerificationSas)
                    }
                }
                FrameButton {
                    objectName: "verificationNotNow"
                    visible: modal.stage === "incoming"
                    enabled: !modal.busy
                    surface: Looks.overlay
                    text: qsTr("Not now")
                    onClicked: modal.act(Chat.dismissVerification)
                }
                FrameButton {
                    objectName: "verificationApprove"
                    visible: modal.stage === "incoming"
                    enabled: !modal.busy
                    primary: true
                    text: qsTr("Approve")
                    onClicked: modal.act(Chat.acceptVerification)
                }
                FrameButton {
                    objectName: "verificationUseKey"
                    visible: modal.stage === "waiting" && modal.slow
                    enabled: !modal.busy
                    surface: Looks.overlay
                    text: qsTr("Use my recovery key")
                    onClicked: {
                        Chat.dismissVerification()
                        Ui.openSecurity()
                    }
                }
                FrameButton {
                    objectName: "verificationCancel"
                    visible: modal.stage === "waiting"
                    enabled: !modal.busy
                    surface: Looks.overlay
                    text: qsTr("Cancel")
                    onClicked: modal.act(Chat.dismissVerification)
                }
                FrameButton {
                    objectName: "verificationDone"
                    visible: modal.stage === "finished"
                    primary: true
                    text: qsTr("Done")
                    onClicked: Chat.dismissVerification()
                }
                Item { Layout.fillWidth: true }
            }
        }
    }
}
