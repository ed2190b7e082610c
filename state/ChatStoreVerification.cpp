// The chat store's part of device verification: the record the verification dialog shows and
// the actions it offers.
#include "client/ChatClient.h"
#include "state/ChatStore.h"

#include <QPointer>
#include <algorithm>
#include <QTimer>

namespace quillo::state {

using namespace Qt::StringLiterals;

void ChatStore::receiveVerification(const QVariant &record)
{
    // The client reports null only when it stops; a finished record stays until dismissed.
    const bool nowDone = record.toMap().value(u"phase"_s) == "done"_L1
        && m_verification.toMap().value(u"phase"_s) != "done"_L1;
    m_verification = record;
    emit verificationChanged();
    if (!nowDone)
        return;
    // Trust and the keys restored after a self-verification settle over a few round trips.
    refreshSecurityAfterTrustChange();
    requestTimelineRefresh();
    QPointer<ChatStore> self(this);
    const quint64 generation = m_generation;
    for (const int delayMs : { 1500, 4000, 8000 }) {
        QTimer::singleShot(delayMs, this, [self, generation] {
            if (self && self->m_generation == generation)
                self->requestTimelineRefresh();
        });
    }
}

void ChatStore::checkSelfVerification()
{
    const QVariantMap status = m_security.toMap();
    if (m_autoVerifyStarted || m_autoVerifyChecking || !status.value(u"crossSigningReady"_s).toBool()
        || status.value(u"thisDeviceVerified"_s).toBool() || !m_verification.isNull())
        return;
    m_autoVerifyChecking = true;
    QPointer<ChatStore> self(this);
    const quint64 generation = m_generation;
    auto live
        = [self, generation] { return self && self->m_generation == generation ? self.data() : nullptr; };
    // A failed listing answers no devices: the attempt is skipped until the next refresh.
    m_chat.getDevices(matrix::Callback<QVariantList>(this, [live](QVariantList listed) {
        auto *s = live();
        if (!s)
            return;
        s->m_autoVerifyChecking = false;
        if (s->m_autoVerifyStarted || !s->m_verification.isNull())
            return;
        // On a device that is not verified yet our own identity is not trusted here, so no other
        // device counts as verified; one signed by the account's published identity can answer.
        const bool someoneCanVouch = std::any_of(listed.cbegin(), listed.cend(), [](const QVariant &d) {
            const QVariantMap m = d.toMap();
            return !m.value(u"isCurrent"_s).toBool()
                && (m.value(u"verified"_s).toBool() || m.value(u"crossSigned"_s).toBool());
        });
        if (!someoneCanVouch)
            return;
        s->m_autoVerifyStarted = true;
        s->m_chat.startSelfVerification(matrix::Callback<matrix::VoidResult>(s, [live](matrix::VoidResult r) {
            if (auto *s = live(); s && !r.ok())
                s->m_autoVerifyStarted = false; // a later refresh may try again
        }));
    }));
}

void ChatStore::startSelfVerification(const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    m_chat.startSelfVerification(
        matrix::Callback<matrix::VoidResult>(this, [self, callback](matrix::VoidResult r) {
            if (self)
                self->answer(callback, r.ok() ? QString() : r.error->message());
        }));
}

void ChatStore::startUserVerification(const QString &userId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    m_chat.startUserVerification(
        userId, QString(), matrix::Callback<matrix::VoidResult>(this, [self, callback](matrix::VoidResult r) {
            if (self)
                self->answer(callback, r.ok() ? QString() : r.error->message());
        }));
}

void ChatStore::acceptVerification()
{
    m_chat.acceptVerification();
}

void ChatStore::confirmVerificationSas()
{
    m_chat.confirmVerificationSas();
}

void ChatStore::rejectVerificationSas()
{
    m_chat.rejectVerificationSas();
}

void ChatStore::dismissVerification()
{
    m_chat.cancelVerification();
    if (m_verification.isNull())
        return;
    m_verification = QVariant();
    emit verificationChanged();
}

} // namespace quillo::state
