// Verification and cross-signing operations of the chat client.
#include "client/ChatClient.h"
#include "client/security/VerificationTracker.h"
#include "matrix/crypto/engine/CryptoEngine.h"

namespace quillo::client {

using namespace Qt::StringLiterals;
using matrix::Callback;
using matrix::MatrixError;
using matrix::VoidResult;

matrix::crypto::CryptoEngine *ChatClient::cryptoEngine() const
{
    return m_client ? qobject_cast<matrix::crypto::CryptoEngine *>(m_engine.data()) : nullptr;
}

void ChatClient::startSelfVerification(Callback<VoidResult> done)
{
    m_verification->startSelf(std::move(done));
}

void ChatClient::startUserVerification(const QString &userId, Callback<VoidResult> done)
{
    if (!m_client)
        return done(VoidResult::failure(MatrixError::local(u"Not connected"_s)));
    m_verification->startUser(userId, std::move(done));
}

void ChatClient::acceptVerification()
{
    m_verification->accept();
}

void ChatClient::confirmVerificationSas()
{
    m_verification->confirm();
}

void ChatClient::rejectVerificationSas()
{
    m_verification->reject();
}

void ChatClient::cancelVerification()
{
    m_verification->cancel();
}

QVariant ChatClient::verificationRecord() const
{
    return m_verification->record();
}

void ChatClient::bootstrapCrossSigning(const QString &password, bool reset, Callback<VoidResult> done)
{
    if (!m_client)
        return done(VoidResult::failure(MatrixError::local(u"Not connected"_s)));
    auto *engine = cryptoEngine();
    if (!engine)
        return done(
            VoidResult::failure(MatrixError::local(u"Encryption is not ready on this device yet."_s)));
    engine->bootstrapCrossSigning(password, reset, std::move(done));
}

} // namespace quillo::client
