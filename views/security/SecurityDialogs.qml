import QtQuick
import Quillo.Security
import Quillo.Stores 1.0

// The security dialogs, over whatever view hosts them: the security dialog while it is open,
// the recovery-code card until the code is saved, and the verification dialog while a
// verification is shown.
Item {
    anchors.fill: parent

    Loader {
        anchors.fill: parent
        active: Ui.securityOpen
        sourceComponent: SecurityModal {}
    }
    Loader {
        anchors.fill: parent
        active: !!Chat.pendingRecoveryCode
        sourceComponent: RecoveryCodeCard {}
    }
    Loader {
        objectName: "verificationLoader"
        anchors.fill: parent
        active: !!Chat.verification
        sourceComponent: VerificationModal {}
    }
}
