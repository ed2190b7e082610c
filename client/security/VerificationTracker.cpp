/*
 * Follows one verification at a time and turns each of its changes into a record for the report
 * callback. A verification enters through track(), whether asked for here, received live or found
 * by surfacePending(); from then on its changed signal drives onChanged(), which starts the emoji
 * comparison, reports, and lets go once nothing is pending. attach() must come first, as without
 * an engine the start calls fail. The engine can go away while an answer is awaited, so the
 * delayed steps look it up again.
 */
#include "client/security/VerificationTracker.h"

#include "client/rooms/DirectMessages.h"
#include "core/Logging.h"
#include "matrix/Client.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/crypto/engine/Verifications.h"

#include <QVariantMap>

namespace quillo::client {

using namespace Qt::StringLiterals;
using matrix::Callback;
using matrix::MatrixError;
using matrix::VoidResult;
using matrix::crypto::SasVerification;
using Phase = SasVerification::Phase;

namespace {
const QString kNoCrypto = u"Encryption is not ready on this device yet."_s;
} // namespace

VerificationTracker::VerificationTracker(QObject *parent)
    : QObject(parent)
{
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(kResponderStartMs);
    // The state may have moved on during the wait, so everything is checked again before starting.
    connect(&m_startTimer, &QTimer::timeout, this, [this] {
        if (m_tracked && !m_tracked->hasSas() && m_tracked->phase() == Phase::Ready)
            m_tracked->startSas();
    });
}

void VerificationTracker::attach(matrix::Client *client, matrix::crypto::CryptoEngine *engine,
    std::function<void(const QVariant &)> report, std::function<bool()> ready)
{
    // Drops the earlier engine's connection first; otherwise its requests would still arrive here.
    detach();
    m_client = client;
    m_engine = engine;
    m_report = std::move(report);
    m_ready = std::move(ready);
    if (engine && engine->verifications())
        m_incomingConnection = connect(engine->verifications(),
            &matrix::crypto::Verifications::requestReceived, this, &VerificationTracker::onIncoming);
}

// Only stops following: the tracked verification is not cancelled. The self-verified callback is
// kept, so it need not be set again after the next attach().
void VerificationTracker::detach()
{
    disconnect(m_incomingConnection);
    stopTracking();
    m_client = nullptr;
    m_engine = nullptr;
    m_report = nullptr;
    m_ready = nullptr;
}

// Replaces whatever was tracked without cancelling it.
void VerificationTracker::track(SasVerification *v, bool initiatedHere)
{
    Q_UNUSED(initiatedHere); // the verification knows who asked
    stopTracking();
    m_tracked = v;
    m_trackedConnection = connect(v, &SasVerification::changed, this, &VerificationTracker::onChanged);
    // Reports the present state at once instead of waiting for the next change. This can also
    // start the comparison, or end the tracking if the verification is already over.
    onChanged();
}

void VerificationTracker::stopTracking()
{
    disconnect(m_trackedConnection);
    m_tracked = nullptr;
    // A timer left running would fire too early for the next verification: 2000 ms into the wait,
    // the new one would get only 500 ms.
    m_startTimer.stop();
}

void VerificationTracker::startSelf(Callback<VoidResult> done)
{
    auto *verifications = m_engine ? m_engine->verifications() : nullptr;
    if (!verifications)
        return done(VoidResult::failure(MatrixError::local(kNoCrypto)));
    // The usual case: another device is already known and the request goes out without a refresh.
    if (SasVerification *v = verifications->requestSelf()) {
        track(v, true);
        return done(VoidResult {});
    }
    // A device that signed in since the list was read would be missed: read it once more.
    auto *devices = m_engine->devices();
    devices->markChanged({ m_client ? m_client->userId() : QString() });
    // Whether the refresh succeeded does not matter, because the second requestSelf() decides.
    // There is no third try.
    devices->refresh(Callback<bool>(this, [this, done](bool) mutable {
        // detach() may have run during the refresh, so the engine is looked up anew.
        auto *again = m_engine ? m_engine->verifications() : nullptr;
        SasVerification *v = again ? again->requestSelf() : nullptr;
        if (!v)
            return done(
                VoidResult::failure(MatrixError::local(u"No other device of this account can verify it."_s)));
        track(v, true);
        done(VoidResult {});
    }));
}

void VerificationTracker::startUser(const QString &userId, const QString &deviceId, Callback<VoidResult> done)
{
    auto *verifications = m_engine ? m_engine->verifications() : nullptr;
    if (!verifications)
        return done(VoidResult::failure(MatrixError::local(kNoCrypto)));
    // A given device id, or our own user id, skips this branch and is asked directly below.
    if (deviceId.isEmpty() && m_client && userId != m_client->userId()) {
        // Another user is asked in their direct conversation, made first when there is none.
        startDirectMessage(m_client, userId,
            Callback<matrix::Result<QString>>(this, [this, userId, done](matrix::Result<QString> room) {
                if (!room.ok())
                    return done(VoidResult::failure(*room.error));
                requestInRoom(room.value, userId, done);
            }));
        return;
    }
    SasVerification *v = verifications->requestUser(userId, deviceId);
    if (!v)
        return done(VoidResult::failure(MatrixError::local(u"This device cannot verify itself."_s)));
    track(v, true);
    done(VoidResult {});
}

// Second half of startUser() for another user. Finding or making the conversation takes time, so
// the engine is checked again here.
void VerificationTracker::requestInRoom(const QString &roomId, const QString &userId, Callback<VoidResult> done)
{
    auto *verifications = m_engine ? m_engine->verifications() : nullptr;
    if (!verifications)
        return done(VoidResult::failure(MatrixError::local(kNoCrypto)));
    verifications->requestInRoom(roomId, userId,
        Callback<matrix::Result<SasVerification *>>(this, [this, done](matrix::Result<SasVerification *> r) {
            if (!r.ok())
                return done(VoidResult::failure(*r.error));
            track(r.value, true);
            done(VoidResult {});
        }));
}

void VerificationTracker::accept()
{
    if (m_tracked)
        m_tracked->accept();
}

void VerificationTracker::confirm()
{
    if (m_tracked)
        m_tracked->confirm();
}

// Tells the other side that the emoji differ. Unlike cancel(), it keeps tracking, so the outcome
// still reaches the report callback.
void VerificationTracker::reject()
{
    if (m_tracked)
        m_tracked->reportMismatch();
}

void VerificationTracker::cancel()
{
    // stopTracking() clears m_tracked, so a copy is kept for the cancel. Letting go first means
    // the change that the cancel causes is not reported.
    QPointer<SasVerification> v = m_tracked;
    stopTracking();
    if (v)
        v->cancel();
}

void VerificationTracker::onChanged()
{
    SasVerification *v = m_tracked;
    if (!v)
        return;
    const Phase phase = v->phase();
    // Both sides could start the comparison. The one who asked does so at once; the other waits on
    // the timer, which gives the first side the chance to go ahead.
    if ((phase == Phase::Ready || phase == Phase::Started) && !v->hasSas()) {
        if (v->initiatedHere())
            v->startSas();
        else if (!m_startTimer.isActive())
            m_startTimer.start();
    }
    if (v->hasSas())
        m_startTimer.stop();
    // Reported before the tracking ends, so the final "done" or "cancelled" record still goes out.
    if (m_report)
        m_report(recordOf(v));
    if (!v->isPending()) {
        // Read before stopTracking(), while the verification is still at hand. The callback comes
        // last, so it finds nothing tracked and may start something new.
        const bool selfDone = phase == Phase::Done && v->isSelfVerification();
        stopTracking();
        if (selfDone && m_onSelfVerified)
            m_onSelfVerified();
    }
}

bool VerificationTracker::isUserVerified(const QString &userId) const
{
    // Without an engine the user counts as unverified.
    return m_engine && m_engine->devices()->isIdentityVerified(userId);
}

// Passes only a request by someone else that is still unanswered and not already tracked.
bool VerificationTracker::worthSurfacing(SasVerification *v) const
{
    if (!v || v == m_tracked || v->initiatedHere() || !v->isPending() || v->phase() != Phase::Requested)
        return false;
    // No time left: the request has expired, even if its phase has not caught up.
    if (v->remainingMs() == 0)
        return false;
    // Requests from our own account always count; those from another user only until their
    // identity is verified.
    return v->isSelfVerification() || !isUserVerified(v->otherUserId());
}

bool VerificationTracker::inJoinedRoom(const SasVerification *v) const
{
    // No room id means the request came by to-device message, so there is no membership to check.
    if (v->roomId().isEmpty())
        return true;
    const matrix::Room *room = m_client ? m_client->room(v->roomId()) : nullptr;
    return room && room->membership() == "join"_L1 && !room->isSpace();
}

void VerificationTracker::onIncoming(SasVerification *v)
{
    // A missing `ready` function counts as not ready. A request passed over here can still be
    // found by surfacePending().
    if (!m_ready || !m_ready() || !worthSurfacing(v))
        return;
    track(v, false);
}

bool VerificationTracker::surfacePending()
{
    // Never replaces a verification that is already being followed.
    if (m_tracked || !m_engine || !m_engine->verifications())
        return false;
    // The first request that qualifies is taken; others stay untouched.
    for (SasVerification *v : m_engine->verifications()->all()) {
        if (worthSurfacing(v) && inJoinedRoom(v)) {
            qCInfo(lcChat) << "surfacing a verification request received while the app was closed";
            track(v, false);
            return true;
        }
    }
    return false;
}

QString VerificationTracker::displayName(const QString &userId) const
{
    // Takes the first non-empty name from any room we know, so a user with different names per
    // room gets whichever comes first.
    if (m_client) {
        for (const matrix::Room *room : m_client->rooms()) {
            const QString name = room->state().member(userId).displayName;
            if (!name.isEmpty())
                return name;
        }
    }
    // The localpart: "@ann:example.org" -> "ann".
    return userId.section(u':', 0, 0).mid(userId.startsWith(u'@') ? 1 : 0);
}

QVariant VerificationTracker::recordOf(const SasVerification *v) const
{
    QString phase;
    switch (v->phase()) {
    case Phase::Done:
        phase = u"done"_s;
        break;
    case Phase::Cancelled:
        phase = u"cancelled"_s;
        break;
    // The emoji decide, not the phase: once they exist the record says "sas", while a Started
    // verification without them is still "ready".
    default:
        if (!v->emoji().isEmpty())
            phase = u"sas"_s;
        else if (v->phase() == Phase::Ready || v->phase() == Phase::Started)
            phase = u"ready"_s;
        else
            phase = u"requested"_s;
    }
    QVariantMap out;
    out.insert(u"active"_s, v->isPending());
    out.insert(u"phase"_s, phase);
    if (v->phase() == Phase::Cancelled)
        out.insert(u"cancelCode"_s, v->cancelCode());
    if (!v->otherDeviceId().isEmpty())
        out.insert(u"otherDeviceId"_s, v->otherDeviceId());
    out.insert(u"initiatedHere"_s, v->initiatedHere());
    // Tied to the reported phase, so a finished verification carries no emoji even if it still
    // holds them.
    if (phase == "sas"_L1) {
        QVariantList emoji;
        for (const auto &e : v->emoji())
            emoji.append(QVariantMap { { u"symbol"_s, e.symbol }, { u"name"_s, e.name } });
        out.insert(u"emoji"_s, emoji);
    }
    const bool crossUser = !v->isSelfVerification();
    out.insert(u"otherUserId"_s, v->otherUserId());
    out.insert(u"crossUser"_s, crossUser);
    if (crossUser)
        out.insert(u"otherUserName"_s, displayName(v->otherUserId()));
    return out;
}

// An invalid QVariant stands for no tracked verification.
QVariant VerificationTracker::record() const
{
    return m_tracked ? recordOf(m_tracked) : QVariant();
}

} // namespace quillo::client
