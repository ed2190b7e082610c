/*
 * Builds and takes apart the two JSON layers around an Olm message; the encryption itself happens
 * between the calls. A sender makes the inner payload, encrypts its bytes and wraps the result in
 * an envelope under the recipient's curve25519 key. A receiver goes the other way: it picks its
 * own ciphertext out of the envelope, decrypts it, then has the plaintext checked against the
 * identities it expects. The functions share no state, and bad input comes back as a failed Result
 * with a reason.
 */
#include "matrix/crypto/OlmEnvelope.h"

#include <QJsonDocument>

namespace quillo::matrix::crypto {

QJsonObject buildOlmPayload(const OlmParty &sender, const OlmParty &recipient, const QString &type,
                            const QJsonObject &content)
{
    // The receiver's checkOlmPayload compares sender, recipient and recipient_keys with its own
    // values, so a field dropped or renamed here makes it refuse the message.
    return QJsonObject{
        {QStringLiteral("type"), type},
        {QStringLiteral("content"), content},
        {QStringLiteral("sender"), sender.userId},
        {QStringLiteral("sender_device"), sender.deviceId},
        {QStringLiteral("keys"), QJsonObject{{QStringLiteral("ed25519"), sender.ed25519}}},
        {QStringLiteral("recipient"), recipient.userId},
        {QStringLiteral("recipient_keys"),
         QJsonObject{{QStringLiteral("ed25519"), recipient.ed25519}}},
    };
}

QJsonObject buildOlmEnvelope(const QString &senderCurve25519, const QString &recipientCurve25519,
                             const Session::Message &message)
{
    // The recipient's key serves as the property name, which is how olmCiphertextFor finds the
    // entry for its device.
    return QJsonObject{
        {QStringLiteral("algorithm"), QLatin1String(kOlmAlgorithm)},
        {QStringLiteral("sender_key"), senderCurve25519},
        {QStringLiteral("ciphertext"),
         QJsonObject{{recipientCurve25519,
                      QJsonObject{{QStringLiteral("type"), message.type},
                                  {QStringLiteral("body"), QString::fromLatin1(message.body)}}}}},
    };
}

Result<OlmCiphertext> olmCiphertextFor(const QJsonObject &envelope, const QString &ownCurve25519)
{
    using R = Result<OlmCiphertext>;
    if (envelope.value(QLatin1String("algorithm")).toString() != QLatin1String(kOlmAlgorithm))
        return R::failure(QStringLiteral("not an Olm message"));
    OlmCiphertext out;
    out.senderKey = envelope.value(QLatin1String("sender_key")).toString();
    // Qt reads a missing or mistyped level as an empty object, so an envelope without our key ends
    // at the type and body test below.
    const QJsonObject mine = envelope.value(QLatin1String("ciphertext"))
                                 .toObject()
                                 .value(ownCurve25519)
                                 .toObject();
    const QJsonValue type = mine.value(QLatin1String("type"));
    const QJsonValue body = mine.value(QLatin1String("body"));
    if (out.senderKey.isEmpty() || !type.isDouble() || !body.isString())
        return R::failure(QStringLiteral("no ciphertext for this device"));
    // A number with a fraction, such as 1.5, becomes -1 here, and the next test admits only PreKey
    // and Normal.
    out.type = type.toInt(-1);
    if (out.type != Session::PreKey && out.type != Session::Normal)
        return R::failure(QStringLiteral("unknown Olm message type"));
    out.body = body.toString().toLatin1();
    return out;
}

Result<OlmPayload> checkOlmPayload(const QByteArray &plaintext, const QString &envelopeSender,
                                   const QString &ownUserId, const QString &ownEd25519)
{
    using R = Result<OlmPayload>;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(plaintext, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return R::failure(QStringLiteral("Olm payload is not a JSON object"));
    const QJsonObject payload = doc.object();
    if (payload.value(QLatin1String("sender")).toString() != envelopeSender)
        return R::failure(QStringLiteral("Olm payload sender does not match the event sender"));
    if (payload.value(QLatin1String("recipient")).toString() != ownUserId)
        return R::failure(QStringLiteral("Olm payload was meant for another user"));
    if (payload.value(QLatin1String("recipient_keys")).toObject().value(QLatin1String("ed25519"))
            .toString()
        != ownEd25519)
        return R::failure(QStringLiteral("Olm payload was meant for another device"));
    // Filled only after the identity checks have passed. Just the type and the sender's ed25519
    // key are required, so content and senderDevice can still be empty in a successful result.
    OlmPayload out;
    out.type = payload.value(QLatin1String("type")).toString();
    out.content = payload.value(QLatin1String("content")).toObject();
    out.senderDevice = payload.value(QLatin1String("sender_device")).toString();
    out.senderEd25519 =
        payload.value(QLatin1String("keys")).toObject().value(QLatin1String("ed25519")).toString();
    if (out.type.isEmpty() || out.senderEd25519.isEmpty())
        return R::failure(QStringLiteral("Olm payload lacks its type or sender key"));
    return out;
}

} // namespace quillo::matrix::crypto
