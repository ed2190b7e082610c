// The Matrix client's reports turned into the event hooks.
#include "client/ChatClient.h"

#include "client/security/VerificationTracker.h"
#include "core/Logging.h"

#include <QSet>
#include <QTimer>

namespace quillo::client {

using namespace Qt::StringLiterals;

// Uses this object as the context of each connection, so Qt drops them when either side is
// destroyed. The hooks are looked up when a signal arrives, not copied here, so a hook set later
// still takes effect. Each is tested first because calling an empty std::function throws.
void ChatClient::listen(matrix::Client &client)
{
    // Every listener checks that its client is still the current one: a report queued by a
    // replaced client never reaches the hooks of the next.
    matrix::Client *c = &client;
    // Compares addresses only; the lambdas below use c itself only after this test has passed.
    auto current = [this, c] { return m_client == c; };
    auto roomsChanged = [this] {
        if (m_hooks.onRoomsChanged)
            m_hooks.onRoomsChanged();
    };
    auto timeline = [this](const QString &roomId) {
        if (m_hooks.onTimeline)
            m_hooks.onTimeline(roomId);
    };

    connect(c, &matrix::Client::syncStateChanged, this, [=, this](const QString &state) {
        if (current())
            onSyncState(state);
    });
    connect(c, &matrix::Client::liveEvent, this, [=, this](const QString &roomId, const matrix::RoomEvent &e) {
        if (current())
            onLiveEvent(roomId, e);
    });
    connect(c, &matrix::Client::threadReply, this, [=, this](const QString &roomId, const QString &, const matrix::RoomEvent &e) {
        if (current())
            onThreadReply(roomId, e);
    });
    connect(c, &matrix::Client::echoChanged, this, [=](const QString &roomId, const QString &) {
        if (current())
            timeline(roomId);
    });
    connect(c, &matrix::Client::receiptsChanged, this, [=](const QString &roomId) {
        if (current())
            timeline(roomId);
    });
    connect(c, &matrix::Client::redacted, this, [=](const QString &roomId, const QString &) {
        if (!current())
            return;
        roomsChanged();
        timeline(roomId);
    });
    connect(c, &matrix::Client::redactionUndone, this, [=](const QString &roomId, const QString &) {
        if (!current())
            return;
        roomsChanged();
        timeline(roomId);
    });
    // Gives events that have become readable the same game and ring checks that onLiveEvent gives
    // to live ones. The timeline hook fires once for the batch, onGameEvent once for each event
    // that gameCheck accepts, and no notice is raised from here.
    connect(c, &matrix::Client::eventsDecrypted, this, [=, this](const QString &roomId, const QStringList &ids) {
        if (!current())
            return;
        timeline(roomId);
        const matrix::Room *room = c->room(roomId);
        for (const QString &id : ids) {
            // An unknown room yields no event for any id, and an id the timeline does not hold is
            // skipped without stopping the rest.
            const matrix::RoomEvent *e = room ? room->timeline().find(id) : nullptr;
            if (!e)
                continue;
            if (m_checks.gameCheck && m_checks.gameCheck(*c, roomId, *e) && m_hooks.onGameEvent)
                m_hooks.onGameEvent(roomId);
            if (m_ready && m_checks.ringCheck)
                m_checks.ringCheck(*c, roomId, *e);
        }
    });
    connect(c, &matrix::Client::ownMembershipChanged, this, [=] {
        if (current())
            roomsChanged();
    });
    connect(c, &matrix::Client::roomAdded, this, [=] {
        if (current())
            roomsChanged();
    });
    // The user's own id is left out, and the hook is still called when no names remain, so that an
    // earlier list can be cleared. A member without a display name, or an unknown room, falls back
    // to the user id: own id, a member named Ann and an unnamed @b:x give "Ann" and "@b:x".
    connect(c, &matrix::Client::typingChanged, this, [=, this](const QString &roomId, const QStringList &users) {
        if (!current() || !m_hooks.onTyping)
            return;
        const matrix::Room *room = c->room(roomId);
        QStringList names;
        for (const QString &u : users) {
            if (u == c->userId())
                continue;
            const QString name = room ? room->state().member(u).displayName : QString();
            names.append(name.isEmpty() ? u : name);
        }
        m_hooks.onTyping(roomId, names);
    });
    connect(c, &matrix::Client::presenceChanged, this, [=, this](const QString &userId) {
        if (current() && m_hooks.onPresence)
            m_hooks.onPresence(userId);
    });
    connect(c, &matrix::Client::accountDataChanged, this, [=, this](const QString &type) {
        if (!current())
            return;
        if (type == "m.direct"_L1) {
            roomsChanged();
        } else if (type == "io.quillo.sidebar"_L1 && m_hooks.onSidebarPrefs) {
            // The signal carries only the type, so the content is read back from the client.
            // Without a normaliser the hook gets it unchanged.
            const QJsonObject content = c->accountData(type);
            m_hooks.onSidebarPrefs(m_checks.normaliseSidebarPrefs ? m_checks.normaliseSidebarPrefs(content) : content);
        }
    });
    connect(c, &matrix::Client::syncFailed, this, [=, this](const matrix::MatrixError &error) {
        if (current() && m_hooks.onSyncFailed)
            m_hooks.onSyncFailed(SyncFailure::from(error));
    });
    // Media addresses follow what the server speaks (authenticated or legacy endpoints).
    connect(c, &matrix::Client::serverSupportChanged, this, [=] {
        if (current())
            roomsChanged();
    });
    connect(c, &matrix::Client::sessionEnded, this, [=, this] {
        if (current() && m_hooks.onSessionExpired)
            m_hooks.onSessionExpired();
    });
}

// Does nothing when no trust callbacks were supplied. Passing this object as the context ties the
// engine's connections to its lifetime, and the current-client test is repeated because those
// reports do not go through listen().
void ChatClient::listenTrust(matrix::Client &client)
{
    if (!m_trust.listen)
        return;
    matrix::Client *c = &client;
    auto current = [this, c] { return m_client == c; };
    m_trust.listen(
        this,
        [=, this] {
            if (current() && m_hooks.onSelfTrustChanged)
                m_hooks.onSelfTrustChanged();
        },
        [=, this](const QStringList &userIds) {
            if (!current())
                return;
            for (const QString &userId : userIds)
                acceptIdentity(userId, true);
        });
}

// Skips the user's own id, so a change of the account's own identity is not accepted by this path.
// With report false, tell stays empty and onIdentityChanged is not called.
void ChatClient::acceptIdentity(const QString &userId, bool report)
{
    if (!m_trust.acceptChangedIdentity || !m_client || userId == m_client->userId())
        return;
    // The user is informed through the notice rather than asked.
    std::function<void(const QString &)> tell;
    if (report)
        tell = [this](const QString &id) {
            if (m_hooks.onIdentityChanged)
                m_hooks.onIdentityChanged(id);
        };
    m_trust.acceptChangedIdentity(userId, tell);
}

// The quiet pass made at PREPARED: report is false, so no notices follow. A user who shares three
// joined rooms is handed on once, thanks to the seen set.
void ChatClient::acceptMemberIdentities()
{
    if (!m_client)
        return;
    QSet<QString> seen;
    for (const matrix::Room *room : m_client->rooms()) {
        if (room->membership() != "join"_L1)
            continue;
        for (const QString &userId : room->state().members(u"join"_s)) {
            if (!seen.contains(userId)) {
                seen.insert(userId);
                acceptIdentity(userId, false);
            }
        }
    }
}

// The state hook runs first, so its receiver knows the new state before any room refresh. A
// SYNCING that comes before the first PREPARED refreshes nothing, because m_ready is still false.
void ChatClient::onSyncState(const QString &state)
{
    if (m_hooks.onSync)
        m_hooks.onSync(state);
    if (state == "PREPARED"_L1) {
        // Set before the work below; from here on ring checks run and the notice functions are
        // told that the client is ready.
        m_ready = true;
        scheduleFirstSyncWork();
        acceptMemberIdentities();
        if (m_hooks.onRoomsChanged)
            m_hooks.onRoomsChanged();
    } else if (state == "SYNCING"_L1 && m_ready) {
        if (m_hooks.onRoomsChanged)
            m_hooks.onRoomsChanged();
    }
}

// Spreads the follow-up work over the first 20 seconds after PREPARED. The verification task runs
// three times, at 2, 8 and 20 seconds, so it must tolerate being repeated.
void ChatClient::scheduleFirstSyncWork()
{
    // The timers outlive a stop; each task takes whichever client runs when it fires.
    auto later = [this](int ms, std::function<void(matrix::Client &)> task) {
        // Optional tasks may be unset; returning here keeps an empty function from being called
        // when the timer fires.
        if (!task)
            return;
        // The task is copied into the timer's lambda because later() has returned long before it
        // fires. With this object as context, pending timers are dropped when it is destroyed.
        QTimer::singleShot(ms, this, [this, task] {
            if (m_client)
                task(*m_client);
        });
    };
    // Requests that arrived while the application was closed, unless one is followed already.
    auto surface = m_work.surfaceVerification;
    if (!surface)
        surface = [this](matrix::Client &) { m_verification->surfacePending(); };
    for (int ms : {2000, 8000, 20000})
        later(ms, surface);
    later(4000, m_work.callMembershipSweep);
    // Tested here because the lambda passed to later() is never empty, so the test inside later()
    // could not notice an unset task.
    if (m_work.clearStuckUnread) {
        later(5000, [this](matrix::Client &c) {
            m_work.clearStuckUnread(c, [this](int cleared) {
                if (cleared > 0 && m_hooks.onRoomsChanged)
                    m_hooks.onRoomsChanged();
            });
        });
    }
    later(6000, m_work.resumeBattleshipAnswers);
    later(7000, m_work.rebuildGamesIndex);
}

// Relies on the current-client test in listen(), which ensures that m_client is set. The room list
// and timeline hooks run before the game, ring and notice steps.
void ChatClient::onLiveEvent(const QString &roomId, const matrix::RoomEvent &e)
{
    matrix::Client &c = *m_client;
    if (m_hooks.onRoomsChanged)
        m_hooks.onRoomsChanged();
    if (m_hooks.onTimeline)
        m_hooks.onTimeline(roomId);
    if (m_checks.gameCheck && m_checks.gameCheck(c, roomId, e) && m_hooks.onGameEvent)
        m_hooks.onGameEvent(roomId);
    if (m_ready && m_checks.ringCheck)
        m_checks.ringCheck(c, roomId, e);
    if (const auto notice = messageNotice(c, roomId, e, m_ready); notice && m_hooks.onNotify)
        m_hooks.onNotify(*notice);
}

// A thread reply leads to a notice at most; unlike onLiveEvent, this calls neither the room list
// nor the timeline hook.
void ChatClient::onThreadReply(const QString &roomId, const matrix::RoomEvent &e)
{
    if (const auto notice = threadReplyNotice(*m_client, roomId, e, m_ready, now(), m_notified); notice && m_hooks.onNotify)
        m_hooks.onNotify(*notice);
}

} // namespace quillo::client
