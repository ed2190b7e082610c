/*
 * Wraps a libolm Olm session and turns its error codes into Result values or empty returns. A
 * session comes from createOutbound, createInbound or unpickle, each of which fills a fresh handle
 * and hands it out when libolm succeeded. Encrypting and decrypting advance the ratchet inside
 * that handle, so a pickle taken earlier no longer describes the session and a new one has to be
 * stored.
 */
#include "matrix/crypto/Session.h"

#include "matrix/crypto/Account.h"
#include "matrix/crypto/OlmPickle.h"
#include "matrix/crypto/Secure.h"

namespace quillo::matrix::crypto {
namespace {

QByteArray ownedCopy(const QByteArray &bytes)
{
    // This assignment merely shares storage with the caller's array; the detach is what makes a
    // separate buffer.
    QByteArray copy = bytes;
    copy.detach(); // libolm decodes base64 in place and would damage a shared buffer
    return copy;
}

} // namespace

// libolm keeps the error in the session object, so read it from the session whose call failed,
// before making another call on it.
QString Session::lastError() const
{
    return QString::fromLatin1(olm_session_last_error(raw()));
}

Result<Session> Session::createOutbound(const Account &account, const QString &theirIdentityKey,
                                        const QString &theirOneTimeKey)
{
    Session session;
    const QByteArray identity = theirIdentityKey.toLatin1();
    const QByteArray oneTime = theirOneTimeKey.toLatin1();
    // libolm states how much randomness it needs and fails if given less. The guard wipes the
    // bytes on the failure return as well.
    QByteArray random = randomBytes(int(olm_create_outbound_session_random_length(session.raw())));
    WipeOnExit guard(random);
    if (olm_create_outbound_session(session.raw(), account.raw(), identity.constData(),
                                    size_t(identity.size()), oneTime.constData(),
                                    size_t(oneTime.size()), random.data(), size_t(random.size()))
        == olm_error())
        return Result<Session>::failure(session.lastError());
    return session;
}

Result<Session> Session::createInbound(const Account &account, const QString &theirIdentityKey,
                                       const QByteArray &preKeyMessage)
{
    Session session;
    QByteArray identity = theirIdentityKey.toLatin1();
    QByteArray message = ownedCopy(preKeyMessage);
    if (olm_create_inbound_session_from(session.raw(), account.raw(), identity.data(),
                                        size_t(identity.size()), message.data(),
                                        size_t(message.size()))
        == olm_error())
        return Result<Session>::failure(session.lastError());
    return session;
}

Result<Session> Session::unpickle(const QByteArray &pickle, const QByteArray &key)
{
    Session session;
    const QString error = olmUnpickle(session.raw(), olm_unpickle_session, olm_session_last_error,
                                      pickle, key);
    // An empty string from olmUnpickle means success here.
    if (!error.isEmpty())
        return Result<Session>::failure(error);
    return session;
}

QByteArray Session::pickle(const QByteArray &key) const
{
    return olmPickle(raw(), olm_pickle_session_length, olm_pickle_session, key);
}

QString Session::id() const
{
    QByteArray out(int(olm_session_id_length(raw())), Qt::Uninitialized);
    const size_t n = olm_session_id(raw(), out.data(), size_t(out.size()));
    // An id that cannot be read comes back as an empty string.
    return n == olm_error() ? QString() : QString::fromLatin1(out.constData(), int(n));
}

bool Session::hasReceivedMessage() const
{
    return olm_session_has_received_message(raw()) != 0;
}

bool Session::matchesInbound(const QString &theirIdentityKey, const QByteArray &preKeyMessage) const
{
    QByteArray identity = theirIdentityKey.toLatin1();
    QByteArray message = ownedCopy(preKeyMessage);
    // libolm answers 1 for a match, 0 for none and olm_error() for a message it cannot read.
    // Comparing with 1 makes an unreadable message count as no match.
    return olm_matches_inbound_session_from(raw(), identity.data(), size_t(identity.size()),
                                            message.data(), size_t(message.size()))
        == 1;
}

Session::Message Session::encrypt(const QByteArray &plaintext)
{
    Message message;
    // The type, random length and message length all describe the next message, so they must be
    // asked before olm_encrypt moves the ratchet on. The random length can be 0, when no new
    // ratchet key is needed, and randomBytes then returns an empty array.
    message.type = int(olm_encrypt_message_type(raw()));
    QByteArray random = randomBytes(int(olm_encrypt_random_length(raw())));
    WipeOnExit guard(random);
    message.body = QByteArray(int(olm_encrypt_message_length(raw(), size_t(plaintext.size()))),
                              Qt::Uninitialized);
    const size_t n = olm_encrypt(raw(), plaintext.constData(), size_t(plaintext.size()),
                                 random.data(), size_t(random.size()), message.body.data(),
                                 size_t(message.body.size()));
    // Message has no error field, so a failed encryption shows up as an empty body.
    message.body.truncate(n == olm_error() ? 0 : int(n));
    return message;
}

Result<QByteArray> Session::decrypt(int type, const QByteArray &body)
{
    // Rejects other values before the casts to size_t below, where a negative type would turn into
    // a huge number.
    if (type != PreKey && type != Normal)
        return Result<QByteArray>::failure(QStringLiteral("unknown Olm message type"));
    // Asking for the maximum length decodes the base64 in place and ruins the buffer. The probe is
    // spent on that, and the decryption below needs its own copy.
    QByteArray probe = ownedCopy(body);
    const size_t max = olm_decrypt_max_plaintext_length(raw(), size_t(type), probe.data(),
                                                         size_t(probe.size()));
    if (max == olm_error())
        return Result<QByteArray>::failure(lastError());
    QByteArray message = ownedCopy(body);
    // `max` is an upper bound, so the buffer is cut to the real length `n` once decryption
    // succeeds.
    QByteArray plaintext(int(max), Qt::Uninitialized);
    const size_t n = olm_decrypt(raw(), size_t(type), message.data(), size_t(message.size()),
                                 plaintext.data(), size_t(plaintext.size()));
    if (n == olm_error()) {
        // The buffer may hold part of a plaintext after a failure.
        wipe(plaintext);
        return Result<QByteArray>::failure(lastError());
    }
    plaintext.truncate(int(n));
    return plaintext;
}

} // namespace quillo::matrix::crypto
