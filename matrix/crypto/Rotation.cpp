/*
 * Reads a room's rotation limits and compares an outbound session's age, message count and key
 * holders against them.
 */
#include "matrix/crypto/Rotation.h"

#include <algorithm>

namespace quillo::matrix::crypto {

RotationPolicy RotationPolicy::fromEncryptionContent(const QJsonObject &content)
{
    // A field that is missing, not a number or below 1 keeps its default. A count of 50000 becomes
    // 10000, and 0.5 leaves the default of 100.
    RotationPolicy policy;
    const QJsonValue ms = content.value(QLatin1String("rotation_period_ms"));
    const QJsonValue msgs = content.value(QLatin1String("rotation_period_msgs"));
    // Capped while still a double: a value beyond what qint64 holds has no conversion.
    if (ms.isDouble() && ms.toDouble() >= 1)
        policy.periodMs = qint64(std::min(ms.toDouble(), double(kMaxPeriodMs)));
    if (msgs.isDouble() && msgs.toDouble() >= 1)
        policy.periodMsgs = qint64(std::min(msgs.toDouble(), double(kMaxPeriodMsgs)));
    return policy;
}

bool needsRotation(const OutboundSessionState &state, const RotationPolicy &policy, qint64 nowMs,
    const QSet<QString> &currentRecipients)
{
    if (state.messageCount >= policy.periodMsgs)
        return true;
    if (nowMs - state.createdMs >= policy.periodMs)
        return true;
    // The check runs one way: a holder of the key who is gone forces a rotation, a newly added
    // recipient does not.
    for (const QString &id : state.sharedWith) {
        if (!currentRecipients.contains(id))
            return true;
    }
    return false;
}

} // namespace quillo::matrix::crypto
