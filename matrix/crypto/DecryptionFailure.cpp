/*
 * Turns decryption failures and sender trust levels into the text shown with a message. A code
 * from a withheld notice is first mapped to a reason code, and describeUndecrypted() then picks
 * its text by looking for parts of such a code. The functions keep no state; the caller passes in
 * the current time.
 */
#include "matrix/crypto/DecryptionFailure.h"

#include <QCoreApplication>

namespace quillo::matrix::crypto {

QString reasonForWithheldCode(const QString &code)
{
    if (code == QLatin1String("m.unverified"))
        return QLatin1String(reason::WithheldUnverified);
    // The sender says this device may not have the key: it was not in the room then.
    if (code == QLatin1String("m.unauthorised"))
        return QLatin1String(reason::NotJoined);
    return QLatin1String(reason::Withheld);
}

UndecryptedView describeUndecrypted(bool failed, const QString &reasonCode, qint64 eventTs, qint64 nowMs)
{
    UndecryptedView view;
    // With an event time of 1000, a clock of 31000 still shows the message as decrypting and 31001
    // locks it. An event dated ahead of the local clock gives a negative age and keeps waiting
    // until decryption fails.
    view.locked = failed || nowMs - eventTs > kDecryptingGraceMs;
    if (!view.locked) {
        view.body = QCoreApplication::translate("Decryption", "Decrypting…");
        return view;
    }
    const auto has
        = [&](const char *part) { return reasonCode.contains(QLatin1String(part), Qt::CaseInsensitive); };
    // The parts overlap, so the narrow tests must come before the broad one:
    // HISTORICAL_MESSAGE_WORKING_BACKUP also contains HISTORICAL and BACKUP, and would otherwise
    // advise restoring a recovery code. MEGOLM_KEY_WITHHELD contains none of them and gets the
    // general text.
    view.lockedPermanent = has("WORKING_BACKUP") || has("NOT_JOINED");
    if (has("NOT_JOINED"))
        view.body = QCoreApplication::translate("Decryption", "🔒 Sent before you joined — not available");
    else if (has("WORKING_BACKUP"))
        view.body = QCoreApplication::translate(
            "Decryption", "🔒 Sent before your recovery key was reset — can't be recovered");
    else if (has("HISTORICAL") || has("BACKUP"))
        view.body = QCoreApplication::translate("Decryption",
            "🔒 Sent before you set up this device — restore your recovery code (Settings → "
            "Security) to try to recover it");
    else
        view.body
            = QCoreApplication::translate("Decryption", "🔒 This message can't be decrypted on this device");
    return view;
}

QString describeSenderTrust(SenderTrust trust)
{
    switch (trust) {
    case SenderTrust::Authentic:
        return {};
    case SenderTrust::Unauthenticated:
        return QCoreApplication::translate(
            "Decryption", "The authenticity of this encrypted message can’t be guaranteed on this device.");
    case SenderTrust::UnsignedDevice:
        return QCoreApplication::translate("Decryption", "Encrypted by a device not verified by its owner.");
    }
    // Reached only by a value that no case names; it gives no warning text.
    return {};
}

} // namespace quillo::matrix::crypto
