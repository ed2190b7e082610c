#pragma once

#include "matrix/crypto/Result.h"
#include "matrix/crypto/Session.h"

#include <QJsonObject>
#include <QString>

namespace quillo::matrix::crypto {

inline constexpr auto kOlmAlgorithm = "m.olm.v1.curve25519-aes-sha2";
inline constexpr auto kMegolmAlgorithm = "m.megolm.v1.aes-sha2";

struct OlmParty
{
    QString userId;
    QString deviceId;
    QString curve25519;
    QString ed25519;
};

// The plaintext of an Olm message: the inner event plus who sent it to whom.
QJsonObject buildOlmPayload(const OlmParty &sender, const OlmParty &recipient, const QString &type,
                            const QJsonObject &content);

// The content of a to-device m.room.encrypted event carrying one Olm message.
QJsonObject buildOlmEnvelope(const QString &senderCurve25519, const QString &recipientCurve25519,
                             const Session::Message &message);

struct OlmCiphertext
{
    QString senderKey;
    int type = -1;
    QByteArray body;
};
// Picks the ciphertext addressed to our curve25519 key out of an envelope.
Result<OlmCiphertext> olmCiphertextFor(const QJsonObject &envelope, const QString &ownCurve25519);

struct OlmPayload
{
    QString type;
    QJsonObject content;
    QString senderDevice;
    QString senderEd25519;
};

// A payload is only trusted when its sender matches the envelope's sender and it was
// addressed to this user and this device's signing key; otherwise a message could be
// replayed from another conversation.
Result<OlmPayload> checkOlmPayload(const QByteArray &plaintext, const QString &envelopeSender,
                                   const QString &ownUserId, const QString &ownEd25519);

} // namespace quillo::matrix::crypto
