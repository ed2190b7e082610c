#pragma once

#include "matrix/crypto/OlmTypes.h"
#include "matrix/crypto/Result.h"

#include <QByteArray>
#include <QString>

namespace quillo::matrix::crypto {

// The sending side of a Megolm session: one per encrypted room at a time.
class OutboundGroupSession
{
public:
    static OutboundGroupSession create();
    static Result<OutboundGroupSession> unpickle(const QByteArray &pickle, const QByteArray &key);
    QByteArray pickle(const QByteArray &key) const;

    QString id() const;
    quint32 messageIndex() const;
    // The session key at the current index, as shared in m.room_key.
    QString sessionKey() const;
    QByteArray encrypt(const QByteArray &plaintext);

private:
    OutboundGroupSession() = default;
    OutboundGroupHandle m_handle;
};

// The receiving side of a Megolm session, made from an m.room_key or a forwarded key.
class InboundGroupSession
{
public:
    struct Decrypted
    {
        QByteArray plaintext;
        quint32 index = 0;
    };

    // From a session key (m.room_key): signed by the sender, so authenticated.
    static Result<InboundGroupSession> create(const QString &sessionKey);
    // From an exported key (forwarded keys, backups): not signed.
    static Result<InboundGroupSession> import(const QString &exportedKey);
    static Result<InboundGroupSession> unpickle(const QByteArray &pickle, const QByteArray &key);
    QByteArray pickle(const QByteArray &key) const;

    QString id() const;
    quint32 firstKnownIndex() const;
    QString exportAt(quint32 index) const;
    // Unknown message index and similar failures return the libolm error name
    // ("UNKNOWN_MESSAGE_INDEX", ...).
    Result<Decrypted> decrypt(const QByteArray &ciphertext);

private:
    InboundGroupSession() = default;
    InboundGroupHandle m_handle;
};

} // namespace quillo::matrix::crypto
