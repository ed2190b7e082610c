// Verification and cross-signing operations of the chat client.
#include "client/ChatClient.h"
#include "client/security/DeviceList.h"
#include "client/security/VerificationTracker.h"
#include "matrix/api/Endpoints.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/DeviceTracker.h"

#include <QJsonArray>

namespace quillo::client {

using namespace Qt::StringLiterals;
using matrix::Callback;
using matrix::MatrixError;
using matrix::VoidResult;

// Answers null without a client, without an engine, or when the engine object is of another type,
// so callers must test the result.
matrix::crypto::CryptoEngine *ChatClient::cryptoEngine() const
{
    return m_client ? qobject_cast<matrix::crypto::CryptoEngine *>(m_engine.data()) : nullptr;
}

void ChatClient::startSelfVerification(Callback<VoidResult> done)
{
    m_verification->startSelf(std::move(done));
}

// Without a client, done is called before this method returns, so callers must be ready for an
// immediate answer as well as a later one.
void ChatClient::startUserVerification(const QString &userId, const QString &deviceId, Callback<VoidResult> done)
{
    if (!m_client)
        return done(VoidResult::failure(MatrixError::local(u"Not connected"_s)));
    m_verification->startUser(userId, deviceId, std::move(done));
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

// Tells two early failures apart: no client at all, and a client that runs without a crypto
// engine. In both, done is called at once; otherwise it is moved into the engine, which then has
// to answer.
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

// Joins the server's device list with what the local engine knows about each device. A missing
// client, a failed request and a client gone before the reply all answer an empty list, so the
// caller cannot tell these from one another.
void ChatClient::getDevices(Callback<QVariantList> done)
{
    if (!m_client)
        return done({});
    // The reply may arrive after the client was destroyed; the guarded pointer turns null then,
    // and the callback tests it.
    QPointer<matrix::Client> client = m_client.data();
    client->http().get(matrix::api::v3({ u"devices"_s }), {},
        Callback<matrix::HttpResponse>(this, [this, client, done](matrix::HttpResponse r) {
            if (!r.ok() || !client)
                return done({});
            // The client may have been replaced while the request ran. The engine is then that of
            // the new client, so it is not asked about the old one's devices, and both trust
            // answers become false.
            auto *engine = client == m_client ? cryptoEngine() : nullptr;
            const QString self = client->deviceId();
            QVariantList records = deviceRecords(r.json, self, [engine, client, self](const QString &id) {
                if (!engine)
                    return false;
                return id == self ? engine->isThisDeviceVerified()
                                  : engine->devices()->isVerified(client->userId(), id);
            });
            // Signed by the account's published identity: what an unverified device can know
            // of its siblings before it trusts that identity itself.
            for (QVariant &record : records) {
                QVariantMap m = record.toMap();
                const QString id = m.value(u"id"_s).toString();
                // This device is left out: with self "A" and a cross-signed "B", A gets false and
                // B gets true.
                m.insert(u"crossSigned"_s,
                    engine && id != self && engine->devices()->isCrossSigned(client->userId(), id));
                // toMap() gave a copy, so without this assignment the added crossSigned entry
                // would be lost.
                record = m;
            }
            done(records);
        }));
}

// The password travels in the first request's auth object, so no separate authentication round is
// made here.
void ChatClient::deleteDevice(const QString &deviceId, const QString &password, Callback<VoidResult> done)
{
    if (!m_client)
        return done(VoidResult::failure(MatrixError::local(u"Not connected"_s)));
    const QJsonObject body { { u"auth"_s, matrix::api::passwordAuth(m_client->userId(), password) } };
    m_client->http().send(
        matrix::HttpRequest::json("DELETE", matrix::api::v3({ u"devices"_s, deviceId }), body),
        Callback<matrix::HttpResponse>(this, [done](matrix::HttpResponse r) {
            done(r.ok() ? VoidResult {} : VoidResult::failure(*r.error));
        }));
}

void ChatClient::deleteDevices(
    const QStringList &deviceIds, const QString &password, Callback<matrix::Result<int>> done)
{
    const QStringList ids = m_client ? deletableDevices(deviceIds, m_client->deviceId()) : QStringList();
    // An empty list counts as success with 0 and sends no request. This also covers a missing
    // client, whose list is empty, so m_client can be used below.
    if (ids.isEmpty())
        return done(matrix::Result<int> { 0, {} });
    const QJsonObject body { { u"devices"_s, QJsonArray::fromStringList(ids) },
        { u"auth"_s, matrix::api::passwordAuth(m_client->userId(), password) } };
    m_client->http().send(matrix::HttpRequest::json("POST", matrix::api::v3({ u"delete_devices"_s }), body),
        Callback<matrix::HttpResponse>(this, [done, count = int(ids.size())](matrix::HttpResponse r) {
            if (!r.ok())
                return done(matrix::Result<int>::failure(*r.error));
            // The count is that of the ids sent, not a figure from the server: if the filter keeps
            // two of three ids, the answer is 2.
            done(matrix::Result<int> { count, {} });
        }));
}

} // namespace quillo::client
