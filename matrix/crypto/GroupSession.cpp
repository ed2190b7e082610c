/*
 * Wraps libolm's Megolm sessions: the outbound side encrypts for a room, and the inbound side
 * decrypts what it sent. The text from OutboundGroupSession::sessionKey() feeds
 * InboundGroupSession::create(), while exportAt() produces the form that import() reads. Both
 * kinds are stored as pickles encrypted with a caller's key and must be unpickled with that same
 * key. Loading and decrypting report libolm's error text through Result, whereas ids, keys and
 * encrypted output come back empty on failure.
 */
#include "matrix/crypto/GroupSession.h"

#include "matrix/crypto/OlmPickle.h"
#include "matrix/crypto/Secure.h"

namespace quillo::matrix::crypto {
namespace {

// QByteArray copies share one buffer until detached. Detaching gives libolm bytes of its own to
// overwrite, so the caller's ciphertext stays intact.
QByteArray ownedCopy(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    copy.detach(); // libolm decodes in place
    return copy;
}

} // namespace

OutboundGroupSession OutboundGroupSession::create()
{
    OutboundGroupSession session;
    QByteArray random =
        randomBytes(int(olm_init_outbound_group_session_random_length(session.m_handle.get())));
    // The session's secret state is derived from these bytes, so they are wiped once libolm has
    // used them.
    WipeOnExit guard(random);
    olm_init_outbound_group_session(session.m_handle.get(),
                                    reinterpret_cast<uint8_t *>(random.data()),
                                    size_t(random.size()));
    return session;
}

Result<OutboundGroupSession> OutboundGroupSession::unpickle(const QByteArray &pickle,
                                                           const QByteArray &key)
{
    OutboundGroupSession session;
    // An empty error string means success. On failure the local session is dropped, so the caller
    // never receives a half-loaded one.
    const QString error = olmUnpickle(session.m_handle.get(), olm_unpickle_outbound_group_session,
                                      olm_outbound_group_session_last_error, pickle, key);
    if (!error.isEmpty())
        return Result<OutboundGroupSession>::failure(error);
    return session;
}

QByteArray OutboundGroupSession::pickle(const QByteArray &key) const
{
    return olmPickle(m_handle.get(), olm_pickle_outbound_group_session_length,
                     olm_pickle_outbound_group_session, key);
}

QString OutboundGroupSession::id() const
{
    auto *s = m_handle.get();
    QByteArray out(int(olm_outbound_group_session_id_length(s)), Qt::Uninitialized);
    const size_t n = olm_outbound_group_session_id(s, reinterpret_cast<uint8_t *>(out.data()),
                                                   size_t(out.size()));
    // olm_error() is the largest size_t value, so it has to be ruled out before n is used as a
    // length.
    return n == olm_error() ? QString() : QString::fromLatin1(out.constData(), int(n));
}

// The index the next message will be encrypted with: 0 for a new session, and one higher after
// each successful encrypt().
quint32 OutboundGroupSession::messageIndex() const
{
    return olm_outbound_group_session_message_index(m_handle.get());
}

// The key starts at the current message index. Read after five messages, it opens index 5 and
// later but not 0 to 4, so it must be taken before encrypting the first message its receiver
// should read.
QString OutboundGroupSession::sessionKey() const
{
    auto *s = m_handle.get();
    QByteArray out(int(olm_outbound_group_session_key_length(s)), Qt::Uninitialized);
    const size_t n = olm_outbound_group_session_key(s, reinterpret_cast<uint8_t *>(out.data()),
                                                    size_t(out.size()));
    QString key = n == olm_error() ? QString() : QString::fromLatin1(out.constData(), int(n));
    // The buffer held the key in the clear, so it is wiped once copied. The returned string still
    // contains the key and is the caller's to protect.
    wipe(out);
    return key;
}

// Each call moves the ratchet forward, so the session must be pickled and saved afterwards.
// Reloading an older pickle would encrypt another message under an index already used.
QByteArray OutboundGroupSession::encrypt(const QByteArray &plaintext)
{
    auto *s = m_handle.get();
    QByteArray out(int(olm_group_encrypt_message_length(s, size_t(plaintext.size()))),
                   Qt::Uninitialized);
    const size_t n = olm_group_encrypt(s, reinterpret_cast<const uint8_t *>(plaintext.constData()),
                                       size_t(plaintext.size()),
                                       reinterpret_cast<uint8_t *>(out.data()), size_t(out.size()));
    // An empty result signals failure. It can't be mistaken for an encrypted empty plaintext,
    // since a Megolm message also carries its index, a MAC and a signature.
    out.truncate(n == olm_error() ? 0 : int(n));
    return out;
}

// Takes the signed key text made by OutboundGroupSession::sessionKey(). The key is base64, so the
// Latin-1 conversion loses nothing.
Result<InboundGroupSession> InboundGroupSession::create(const QString &sessionKey)
{
    InboundGroupSession session;
    QByteArray key = sessionKey.toLatin1();
    WipeOnExit guard(key);
    if (olm_init_inbound_group_session(session.m_handle.get(),
                                       reinterpret_cast<const uint8_t *>(key.constData()),
                                       size_t(key.size()))
        == olm_error())
        return Result<InboundGroupSession>::failure(QString::fromLatin1(
            olm_inbound_group_session_last_error(session.m_handle.get())));
    return session;
}

// The exported form carries no signature, unlike the one create() takes. Success therefore says
// nothing about who made the session, and the caller has to track where the key came from.
Result<InboundGroupSession> InboundGroupSession::import(const QString &exportedKey)
{
    InboundGroupSession session;
    QByteArray key = exportedKey.toLatin1();
    WipeOnExit guard(key);
    if (olm_import_inbound_group_session(session.m_handle.get(),
                                         reinterpret_cast<const uint8_t *>(key.constData()),
                                         size_t(key.size()))
        == olm_error())
        return Result<InboundGroupSession>::failure(QString::fromLatin1(
            olm_inbound_group_session_last_error(session.m_handle.get())));
    return session;
}

Result<InboundGroupSession> InboundGroupSession::unpickle(const QByteArray &pickle,
                                                         const QByteArray &key)
{
    InboundGroupSession session;
    const QString error = olmUnpickle(session.m_handle.get(), olm_unpickle_inbound_group_session,
                                      olm_inbound_group_session_last_error, pickle, key);
    if (!error.isEmpty())
        return Result<InboundGroupSession>::failure(error);
    return session;
}

QByteArray InboundGroupSession::pickle(const QByteArray &key) const
{
    return olmPickle(m_handle.get(), olm_pickle_inbound_group_session_length,
                     olm_pickle_inbound_group_session, key);
}

QString InboundGroupSession::id() const
{
    auto *s = m_handle.get();
    QByteArray out(int(olm_inbound_group_session_id_length(s)), Qt::Uninitialized);
    const size_t n = olm_inbound_group_session_id(s, reinterpret_cast<uint8_t *>(out.data()),
                                                  size_t(out.size()));
    return n == olm_error() ? QString() : QString::fromLatin1(out.constData(), int(n));
}

quint32 InboundGroupSession::firstKnownIndex() const
{
    return olm_inbound_group_session_first_known_index(m_handle.get());
}

// The result opens messages from the given index onward. An index below firstKnownIndex() fails
// and gives an empty string, because the ratchet can't be run backwards: a session first known at
// 5 can export at 5 or 9 but not at 4.
QString InboundGroupSession::exportAt(quint32 index) const
{
    auto *s = m_handle.get();
    QByteArray out(int(olm_export_inbound_group_session_length(s)), Qt::Uninitialized);
    const size_t n = olm_export_inbound_group_session(s, reinterpret_cast<uint8_t *>(out.data()),
                                                      size_t(out.size()), index);
    QString key = n == olm_error() ? QString() : QString::fromLatin1(out.constData(), int(n));
    wipe(out);
    return key;
}

// Decrypting the same message twice succeeds both times with the same index. Spotting a replay is
// left to the caller, who can compare the returned index with the event recorded for it.
Result<InboundGroupSession::Decrypted> InboundGroupSession::decrypt(const QByteArray &ciphertext)
{
    auto *s = m_handle.get();
    // The length query destroys its input, so it gets its own copy.
    QByteArray probe = ownedCopy(ciphertext);
    // This is an upper bound used to size the buffer; the real length is known only after
    // decryption, when the plaintext is cut to it.
    const size_t max = olm_group_decrypt_max_plaintext_length(
        s, reinterpret_cast<uint8_t *>(probe.data()), size_t(probe.size()));
    if (max == olm_error())
        return Result<Decrypted>::failure(
            QString::fromLatin1(olm_inbound_group_session_last_error(s)));
    QByteArray message = ownedCopy(ciphertext);
    Decrypted out;
    out.plaintext = QByteArray(int(max), Qt::Uninitialized);
    uint32_t index = 0;
    const size_t n = olm_group_decrypt(s, reinterpret_cast<uint8_t *>(message.data()),
                                       size_t(message.size()),
                                       reinterpret_cast<uint8_t *>(out.plaintext.data()),
                                       size_t(out.plaintext.size()), &index);
    if (n == olm_error()) {
        // The buffer is wiped before the error returns, so nothing written to it during a failed
        // attempt stays in memory.
        wipe(out.plaintext);
        return Result<Decrypted>::failure(
            QString::fromLatin1(olm_inbound_group_session_last_error(s)));
    }
    out.plaintext.truncate(int(n));
    out.index = index;
    return out;
}

} // namespace quillo::matrix::crypto
