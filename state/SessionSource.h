#pragma once

#include "client/SessionInfo.h"

#include <QObject>
#include <functional>
#include <optional>

namespace quillo::state {

// What the signed-in layer needs of the session store, which lives in the layer above.
class SessionSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The active session with its tokens, once they are read; none while nobody is signed in.
    virtual std::optional<client::SessionInfo> activeSession() const = 0;
    // Every token read has answered.
    virtual bool ready() const = 0;
    virtual int sessionCount() const = 0;
    // Things to have in hand before the client starts (the crypto store's key); `done` runs
    // once they are, or they cannot be had.
    virtual void prepare(const client::SessionInfo &session, std::function<void()> done) = 0;
    // The server ended the session.
    virtual void expire() = 0;
    virtual void updateTokens(const QString &accessToken, const QString &refreshToken) = 0;
    // The password of this run's last sign-in or registration, handed out once (the automatic
    // secure-backup set-up); empty when there is none.
    virtual QString consumeSetupPassword() { return {}; }
    // The badges of the other accounts are followed while more than one is signed in.
    virtual void setBadgePolling(bool on) = 0;

signals:
    void changed();
};

} // namespace quillo::state
