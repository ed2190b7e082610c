#pragma once

#include "client/SyncFailure.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace quillo::client {

// A message that may deserve a desktop notification.
struct Notice
{
    QString roomId;
    QString roomName;
    QString senderName;
    QString body;
    bool isMention = false;
    bool isDirect = false;
    bool isThreadReply = false;
};

// The callbacks the chat store hands to startChat. All optional; none expects a result.
struct EventHooks
{
    std::function<void(const QString &state)> onSync;
    // The sync stopped for good (see SyncFailure); onSync("ERROR") came just before.
    std::function<void(const SyncFailure &failure)> onSyncFailed;
    std::function<void()> onRoomsChanged;
    std::function<void(const QString &roomId)> onTimeline;
    std::function<void(const QString &roomId)> onGameEvent;
    std::function<void(const Notice &notice)> onNotify;
    std::function<void(const QVariantMap &ring)> onCallNotify;
    std::function<void(const QVariantMap &ring)> onCallCancel;
    std::function<void(const QVariantMap &presence)> onCallPresence;
    std::function<void(const QString &roomId, const QStringList &names)> onTyping;
    std::function<void(const QString &userId)> onPresence;
    std::function<void(const QString &userId)> onIdentityChanged;
    std::function<void(const QJsonObject &prefs)> onSidebarPrefs;
    std::function<void()> onSelfTrustChanged;
    std::function<void(const QVariant &verification)> onVerification;
    std::function<void()> onSessionExpired;
    std::function<void(const QString &accessToken, const QString &refreshToken)> onTokensRefreshed;
};

} // namespace quillo::client
