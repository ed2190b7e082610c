// Canonical JSON and the signature check of device keys, on any JSON object:
// - the canonical form is JSON that reads back to the same canonical form (a form that changes
//   on the way through the store or another client would break every signature over it);
// - device keys whose own signature verifies stop verifying once any signed field changes, and
//   keep verifying after the wire round trip the store and the key query put them through.
#include "FuzzMain.h"
#include "matrix/crypto/CanonicalJson.h"
#include "matrix/crypto/Signing.h"

#include <QJsonDocument>

using namespace quillo;
using namespace quillo::matrix::crypto;

namespace {

void checkCanonical(const QJsonObject &object)
{
    const QByteArray canonical = canonicalJson(object);
    QJsonParseError error;
    const QJsonDocument again = QJsonDocument::fromJson(canonical, &error);
    if (error.error != QJsonParseError::NoError || !again.isObject())
        fuzz::fail("canonical form is not a JSON object:", canonical);
    const QByteArray twice = canonicalJson(again.object());
    if (twice != canonical)
        fuzz::fail("canonical form changes when read back:", canonical + " -> " + twice);
}

// The device's own signature over its keys, as the device tracker checks it.
bool selfSigned(const QJsonObject &keys)
{
    const QString userId = keys.value(QLatin1String("user_id")).toString();
    const QString deviceId = keys.value(QLatin1String("device_id")).toString();
    const QString keyId = QStringLiteral("ed25519:") + deviceId;
    const QString ed25519 = keys.value(QLatin1String("keys")).toObject().value(keyId).toString();
    return !ed25519.isEmpty() && verifyJsonSignature(keys, userId, keyId, ed25519);
}

void checkSignature(const QJsonObject &keys)
{
    if (!selfSigned(keys))
        return;
    const QJsonObject wire
        = QJsonDocument::fromJson(QJsonDocument(keys).toJson(QJsonDocument::Compact)).object();
    if (!selfSigned(wire))
        fuzz::fail("signature no longer verifies after the wire round trip");

    QJsonObject added = keys;
    added.insert(QStringLiteral("fuzz_added"), true);
    if (selfSigned(added))
        fuzz::fail("signature still verifies with a field added");
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it.key() == QLatin1String("signatures") || it.key() == QLatin1String("unsigned"))
            continue;
        QJsonObject changed = keys;
        changed.insert(it.key(), QJsonValue(QStringLiteral("fuzz changed")));
        if (changed.value(it.key()) != it.value() && selfSigned(changed))
            fuzz::fail("signature still verifies with a signed field changed:", it.key().toUtf8());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::startQt();
    const QJsonDocument doc
        = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!doc.isObject())
        return 0;
    checkCanonical(doc.object());
    checkSignature(doc.object());
    return 0;
}
