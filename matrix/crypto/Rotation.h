#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>

namespace quillo::matrix::crypto {

// When a room's outbound Megolm session must be replaced, from its m.room.encryption content.
struct RotationPolicy
{
    static constexpr qint64 kDefaultPeriodMs = 7LL * 24 * 3600 * 1000;
    static constexpr qint64 kDefaultPeriodMsgs = 100;
    // A room cannot keep one key longer than this, whatever its state event says.
    static constexpr qint64 kMaxPeriodMs = kDefaultPeriodMs;
    static constexpr qint64 kMaxPeriodMsgs = 10000;

    qint64 periodMs = kDefaultPeriodMs;
    qint64 periodMsgs = kDefaultPeriodMsgs;

    static RotationPolicy fromEncryptionContent(const QJsonObject &content);
};

// One recipient device of a room key: user, device and its curve25519 key.
struct KeyRecipient
{
    QString userId;
    QString deviceId;
    QString curve25519;

    QString id() const { return userId + QLatin1Char('|') + deviceId + QLatin1Char('|') + curve25519; }
};

// What the engine knows about the current outbound session of a room.
struct OutboundSessionState
{
    qint64 createdMs = 0;
    qint64 messageCount = 0;
    // Recipient ids (KeyRecipient::id) that received the key.
    QSet<QString> sharedWith;
};

// A new session is needed when the policy's age or message count is reached, or when a
// device that holds the key is no longer among the recipients (a member left, a device was
// removed or replaced its keys): it must not read what is sent from now on.
bool needsRotation(const OutboundSessionState &state, const RotationPolicy &policy, qint64 nowMs,
                   const QSet<QString> &currentRecipients);

} // namespace quillo::matrix::crypto
