#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/SasVerification.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <functional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// The one verification the chat client follows at a time, reported as a small record after
// every change: who the other party is, the phase ("requested", "ready", "sas", "done",
// "cancelled"), the seven emoji while comparing and the cancel code. The responder starts the
// emoji comparison itself when the other side has not after 2.5 s.
class VerificationTracker : public QObject {
    Q_OBJECT
public:
    static constexpr int kResponderStartMs = 2500;

    explicit VerificationTracker(QObject *parent = nullptr);

    // The running client and its engine (or none); `report` gets every record (null to clear).
    void attach(matrix::Client *client, matrix::crypto::CryptoEngine *engine,
        std::function<void(const QVariant &)> report, std::function<bool()> ready);
    void detach();

    void startSelf(matrix::Callback<matrix::VoidResult> done);
    // Without a device id the user is asked in their direct conversation (made when there is
    // none); with one, only that device is asked by to-device messages.
    void startUser(const QString &userId, const QString &deviceId, matrix::Callback<matrix::VoidResult> done);
    void accept();
    void confirm();
    void reject();
    void cancel();

    // Looks for a request that arrived while nothing was tracked (after the first sync);
    // answers whether one was surfaced.
    bool surfacePending();

    bool isTracking() const { return m_tracked != nullptr; }
    // The record that would be reported now (null without a tracked verification).
    QVariant record() const;
    // Called when a self-verification finished (history recovery of the backup).
    void setOnSelfVerified(std::function<void()> fn) { m_onSelfVerified = std::move(fn); }

private:
    void track(matrix::crypto::SasVerification *v, bool initiatedHere);
    void requestInRoom(const QString &roomId, const QString &userId, matrix::Callback<matrix::VoidResult> done);
    // Requests in rooms count only where we are joined, and never in a space.
    bool inJoinedRoom(const matrix::crypto::SasVerification *v) const;
    void stopTracking();
    void onChanged();
    void onIncoming(matrix::crypto::SasVerification *v);
    bool worthSurfacing(matrix::crypto::SasVerification *v) const;
    bool isUserVerified(const QString &userId) const;
    QString displayName(const QString &userId) const;
    QVariant recordOf(const matrix::crypto::SasVerification *v) const;

    QPointer<matrix::Client> m_client;
    QPointer<matrix::crypto::CryptoEngine> m_engine;
    std::function<void(const QVariant &)> m_report;
    std::function<bool()> m_ready;
    std::function<void()> m_onSelfVerified;
    QPointer<matrix::crypto::SasVerification> m_tracked;
    QMetaObject::Connection m_trackedConnection;
    QMetaObject::Connection m_incomingConnection;
    QTimer m_startTimer;
};

} // namespace quillo::client
