// The chat store's part of secure backup: the security status record, set-up and restore, and
// the automatic set-up at an account's first sign-in.
#include "client/ChatClient.h"
#include "core/Logging.h"
#include "state/ChatStore.h"

#include <QPointer>
#include <memory>
#include <QTimer>

namespace quillo::state {

using namespace Qt::StringLiterals;

QVariant ChatStore::security() const
{
    return m_security;
}

QVariant ChatStore::pendingRecoveryCode() const
{
    // An empty code is handed out as a null variant, so "no code to show" can be told by a null
    // test.
    return m_pendingRecoveryCode.isEmpty() ? QVariant() : QVariant(m_pendingRecoveryCode);
}

// Resets the record, the code and the progress flag without emitting `securityChanged`; announcing
// the change is left to the caller.
void ChatStore::clearSecurity()
{
    m_security = QVariant();
    m_pendingRecoveryCode.clear();
    m_settingUp = false;
}

void ChatStore::refreshSecurity()
{
    QPointer<ChatStore> self(this);
    // Replies are compared with the generation held at the request. If `m_generation` has moved on
    // meanwhile, the status belongs to an earlier state and must not overwrite the current one.
    const quint64 generation = m_generation;
    m_chat.getSecurityStatus(
        matrix::Callback<client::SecurityStatus>(this, [self, generation](client::SecurityStatus s) {
            if (!self || self->m_generation != generation)
                return;
            self->m_security = s.toVariant();
            emit self->securityChanged();
            // Has to follow the assignment, because the check reads `m_security` to decide whether
            // to start a verification.
            self->checkSelfVerification();
        }));
}

void ChatStore::refreshSecurityAfterTrustChange()
{
    refreshSecurity();
    QPointer<ChatStore> self(this);
    const quint64 generation = m_generation;
    // With the immediate read this makes four, at 0, 1.5, 4 and 8 seconds from the call. Each
    // timer tests the generation again, so none asks on behalf of an earlier one.
    for (const int delayMs : { 1500, 4000, 8000 }) {
        QTimer::singleShot(delayMs, this, [self, generation] {
            if (self && self->m_generation == generation)
                self->refreshSecurity();
        });
    }
}

void ChatStore::setupSecureBackup(const QString &password, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    m_chat.setupSecureBackup(password,
        matrix::Callback<matrix::Result<QString>>(this, [self, callback](matrix::Result<QString> r) {
            if (!self)
                return;
            // The status is requested again whether or not the set-up succeeded, and before the
            // callback is answered.
            self->refreshSecurity();
            if (!r.ok())
                return self->answer(callback, r.error->message());
            self->answer(callback, QString(), r.value);
        }));
}

void ChatStore::restoreWithRecoveryKey(const QString &input, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    m_chat.restoreWithRecoveryKey(
        input, matrix::Callback<matrix::VoidResult>(this, [self, callback](matrix::VoidResult r) {
            if (!self)
                return;
            self->refreshSecurity();
            // The timeline is refreshed only after a successful restore, since a failed one brings
            // no keys that could change what it shows.
            if (r.ok())
                self->requestTimelineRefresh();
            self->answer(callback, r.ok() ? QString() : r.error->message());
        }));
}

void ChatStore::dismissRecoveryCode()
{
    if (m_pendingRecoveryCode.isEmpty())
        return;
    m_pendingRecoveryCode.clear();
    emit securityChanged();
}

void ChatStore::signOutThisDevice(const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    // The flag is shared because `once` is copied into both the timer and the logout call; a plain
    // captured bool would be separate in each copy and the callback could be answered twice.
    auto settled = std::make_shared<bool>(false);
    auto once = [self, settled, callback] {
        if (*settled || !self)
            return;
        *settled = true;
        // The answer carries no error whichever comes first, the logout's end or the 3 seconds, so
        // it does not prove that the server was reached.
        self->answer(callback, QString());
    };
    // An unreachable server is why this screen shows: its answer is not waited for long.
    QTimer::singleShot(3000, this, once);
    logoutDevice(once);
}

void ChatStore::wipeLocalData(const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    m_chat.resetAllLocalData(matrix::Callback<matrix::VoidResult>(this, [self, callback](matrix::VoidResult r) {
        if (self)
            self->answer(callback, r.ok() ? QString() : r.error->message());
    }));
}

void ChatStore::setUpAutomatically()
{
    QPointer<ChatStore> self(this);
    const quint64 generation = m_generation;
    // Yields the store only while it exists and the generation is unchanged. Both nested replies
    // go through it, as either may arrive after the account state was reset.
    auto live
        = [self, generation] { return self && self->m_generation == generation ? self.data() : nullptr; };
    refreshSecurity();
    m_chat.isAccountUnencrypted(matrix::Callback<bool>(this, [live](bool unencrypted) {
        auto *s = live();
        if (!s || !unencrypted)
            return;
        // The password source may be unset. Without a password the automatic attempt ends here,
        // before the progress flag is raised.
        const QString password = s->m_setupPassword ? s->m_setupPassword() : QString();
        if (password.isEmpty())
            return;
        s->m_settingUp = true;
        emit s->securityChanged();
        s->m_chat.setupSecureBackup(
            password, matrix::Callback<matrix::Result<QString>>(s, [live](matrix::Result<QString> r) {
                auto *s = live();
                if (!s)
                    return;
                // The code and the lowered flag are both in place before the signal, so receivers
                // never see set-up finished with its code still missing. A failure leaves no code
                // and only logs.
                if (r.ok())
                    s->m_pendingRecoveryCode = r.value;
                else
                    qCWarning(lcSecurity) << "automatic setup failed; manual setup available";
                s->m_settingUp = false;
                emit s->securityChanged();
                s->refreshSecurity();
            }));
    }));
}

} // namespace quillo::state
