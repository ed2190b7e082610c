// The chat store's part of device verification: the record the verification dialog shows and
// the actions it offers.
#include "client/ChatClient.h"
#include "state/ChatStore.h"

#include <QPointer>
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
