/*
 * Stands in for the network side of signing in. Each request is written down with its arguments,
 * paired with the next scripted result and answered through the event loop. A test fills the
 * answers in the order its requests will come, lets the event loop run, and then reads the
 * recorded calls.
 */
#pragma once

// Shared by the session-store tests: homeserver requests answered from a script.
#include "app/auth/AuthRequests.h"

#include <QList>
#include <QMetaObject>
#include <QObject>

namespace quillo::test {

using app::AuthReply;
using app::AuthResult;

// Answers every request with the next scripted result, from the event loop.
class ScriptedRequests : public QObject, public app::AuthRequests {
public:
    struct Call {
        QString kind, homeserver, username, password, deviceName;
    };
    QList<AuthResult> answers;
    QList<Call> calls;

    void login(const QString &hs, const QString &user, const QString &pw, const QString &device,
        matrix::Callback<AuthResult> done) override
    {
        calls.append({ QStringLiteral("login"), hs, user, pw, device });
        answerLater(std::move(done));
    }
    void registerAccount(
        const QString &hs, const QString &user, const QString &pw, matrix::Callback<AuthResult> done) override
    {
        calls.append({ QStringLiteral("register"), hs, user, pw, {} });
        answerLater(std::move(done));
    }

private:
    // The result is taken now, so answers pair with requests in call order; only the callback
    // waits. A used-up script gives a default AuthResult. With this as context, destroying the
    // object drops answers still queued.
    void answerLater(matrix::Callback<AuthResult> done)
    {
        AuthResult r = answers.isEmpty() ? AuthResult {} : answers.takeFirst();
        QMetaObject::invokeMethod(
            this, [done, r] { done(r); }, Qt::QueuedConnection);
    }
};

inline AuthResult okReply(const QString &userId, const QString &deviceId, const QString &access,
    std::optional<QString> refresh = std::nullopt)
{
    return AuthResult { AuthReply { userId, deviceId, access, std::move(refresh) }, {} };
}

} // namespace quillo::test
