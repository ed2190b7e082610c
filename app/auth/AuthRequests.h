#pragma once

#include "matrix/Async.h"
#include "matrix/http/MatrixError.h"

#include <QObject>
#include <QString>
#include <optional>

namespace quillo::app {

// What a successful sign-in or registration hands back.
struct AuthReply {
    QString userId;
    std::optional<QString> deviceId;
    QString accessToken;
    std::optional<QString> refreshToken;
};

struct AuthResult {
    std::optional<AuthReply> reply; // set on success
    matrix::MatrixError error; // otherwise: the server's error with its Matrix error code

    bool ok() const { return reply.has_value(); }
};

// The homeserver requests the sign-in flow needs; an interface so the store can be driven
// without a network.
class AuthRequests {
public:
    virtual ~AuthRequests() = default;
    virtual void login(const QString &homeserver, const QString &username, const QString &password,
        const QString &deviceDisplayName, matrix::Callback<AuthResult> done)
        = 0;
    virtual void registerAccount(const QString &homeserver, const QString &username, const QString &password,
        matrix::Callback<AuthResult> done)
        = 0;
};

// The requests over the client-server API. Each request ends within `timeoutMs`, so a server
// that hangs gives an error the form can show.
class MatrixAuthRequests : public QObject, public AuthRequests {
    Q_OBJECT
public:
    explicit MatrixAuthRequests(int timeoutMs = 20000, QObject *parent = nullptr);

    void login(const QString &homeserver, const QString &username, const QString &password,
        const QString &deviceDisplayName, matrix::Callback<AuthResult> done) override;
    void registerAccount(const QString &homeserver, const QString &username, const QString &password,
        matrix::Callback<AuthResult> done) override;

private:
    int m_timeoutMs;
};

} // namespace quillo::app
