#pragma once

#include "matrix/events/SenderTrust.h"

#include <QString>

namespace quillo::matrix::crypto {

// Reason codes for events that could not be decrypted. The texts shown for them match on
// parts of the code (NOT_JOINED, WORKING_BACKUP, HISTORICAL, BACKUP), so codes are built
// to carry those parts.
namespace reason {
inline constexpr auto UnknownSession = "MEGOLM_UNKNOWN_INBOUND_SESSION_ID";
inline constexpr auto UnknownIndex = "OLM_UNKNOWN_MESSAGE_INDEX";
inline constexpr auto Withheld = "MEGOLM_KEY_WITHHELD";
inline constexpr auto WithheldUnverified = "MEGOLM_KEY_WITHHELD_FOR_UNVERIFIED_DEVICE";
inline constexpr auto NotJoined = "HISTORICAL_MESSAGE_USER_NOT_JOINED";
inline constexpr auto HistoricalNoBackup = "HISTORICAL_MESSAGE_NO_KEY_BACKUP";
inline constexpr auto HistoricalBackupUnconfigured = "HISTORICAL_MESSAGE_BACKUP_UNCONFIGURED";
inline constexpr auto HistoricalWorkingBackup = "HISTORICAL_MESSAGE_WORKING_BACKUP";
inline constexpr auto Replayed = "MEGOLM_REPLAYED_MESSAGE";
inline constexpr auto BadRoom = "MEGOLM_BAD_ROOM";
inline constexpr auto SenderMismatch = "MEGOLM_SENDER_MISMATCH";
// The session's device is not among the sender's known devices yet; they are being asked for.
inline constexpr auto SenderDeviceUnknown = "MEGOLM_UNKNOWN_SENDER_DEVICE";
inline constexpr auto BadEncryptedMessage = "MEGOLM_BAD_ENCRYPTED_MESSAGE";
inline constexpr auto UnsupportedAlgorithm = "UNSUPPORTED_ALGORITHM";
inline constexpr auto UnknownError = "UNKNOWN_ERROR";
} // namespace reason

// Reason code for an m.room_key.withheld `code`.
QString reasonForWithheldCode(const QString &code);

// How a message that is not (yet) decrypted is shown.
struct UndecryptedView {
    bool locked = false;
    bool lockedPermanent = false;
    QString body;
};

inline constexpr qint64 kDecryptingGraceMs = 30000;

// `failed` is true once decryption has been tried and failed with `reasonCode`; an event
// still waiting for its key is shown as decrypting for its first 30 seconds.
UndecryptedView describeUndecrypted(bool failed, const QString &reasonCode, qint64 eventTs, qint64 nowMs);

// The warning shown on a decrypted message whose sender is not fully vouched for; "" when none.
QString describeSenderTrust(SenderTrust trust);

} // namespace quillo::matrix::crypto
