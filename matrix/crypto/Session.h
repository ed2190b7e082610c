#pragma once

#include "matrix/crypto/OlmTypes.h"
#include "matrix/crypto/Result.h"

#include <QByteArray>
#include <QString>

namespace quillo::matrix::crypto {

class Account;

// One Olm (double ratchet) session with one device of another user or of ourselves.
class Session
{
public:
    enum MessageType { PreKey = 0, Normal = 1 };
    struct Message
    {
        int type = PreKey;
        QByteArray body;
    };

    static Result<Session> createOutbound(const Account &account, const QString &theirIdentityKey,
                                          const QString &theirOneTimeKey);
    // From a pre-key message; the caller removes the used one-time key from the account.
    static Result<Session> createInbound(const Account &account, const QString &theirIdentityKey,
                                         const QByteArray &preKeyMessage);
    static Result<Session> unpickle(const QByteArray &pickle, const QByteArray &key);
    QByteArray pickle(const QByteArray &key) const;

    QString id() const;
    bool hasReceivedMessage() const;
    // True when the pre-key message belongs to this session.
    bool matchesInbound(const QString &theirIdentityKey, const QByteArray &preKeyMessage) const;

    Message encrypt(const QByteArray &plaintext);
    Result<QByteArray> decrypt(int type, const QByteArray &body);

    OlmSession *raw() const { return m_handle.get(); }

private:
    Session() = default;
    QString lastError() const;

    SessionHandle m_handle;
};

} // namespace quillo::matrix::crypto
