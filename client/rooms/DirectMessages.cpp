/*
 * Finds or creates the one-to-one room with a user. An existing room is answered at once;
 * otherwise a creation object is registered under the user's id, and further requests for that
 * user join its waiters instead of making a second room. The creation checks a partner on another
 * server, makes the room, starts the m.direct update and gives the same result to each waiter. Its
 * entry in the shared table lasts until it settles.
 */
#include "client/rooms/DirectMessages.h"

#include "client/rooms/DirectUpdate.h"
#include "client/rooms/RoomCreation.h"
#include "client/rooms/RoomNaming.h"
#include "client/rooms/RoomRequests.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

#include <QHash>
#include <QPointer>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

using IdDone = matrix::Callback<matrix::Result<QString>>;
using IdResult = matrix::Result<QString>;

// An invited partner counts as a member, so a DM not yet accepted is found again instead of being
// created twice. The last test matters when the user is oneself: both contains() calls would then
// pass in a room shared with any one other person.
bool qualifies(const matrix::Room &room, const QString &me, const QString &userId)
{
    if (room.membership() != "join"_L1 || !room.state().name().isEmpty())
        return false;
    const QStringList members = room.state().members(u"join"_s) + room.state().members(u"invite"_s);
    return members.size() == 2 && members.contains(me) && members.contains(userId) && me != userId;
}

QString notFoundText(const QString &userId)
{
    const QString server = serverPart(userId);
    return u"No user \""_s + userId + u"\" on their server — double-check the exact handle (e.g. @name:"_s
           + (server.isEmpty() ? u"server"_s : server) + u")."_s;
}

// One creation for one user; later callers for the same user wait on it. A child of the client:
// when the client goes away first, the waiters hear that the creation was cancelled.
class DirectCreation : public QObject
{
public:
    DirectCreation(matrix::Client &client, QString userId) : QObject(&client), m_client(client), m_userId(std::move(userId)) {}
    // After a normal finish this does nothing, since settle() acts only once.
    ~DirectCreation() override
    {
        matrix::MatrixError cancelled;
        cancelled.kind = matrix::MatrixError::Kind::Cancelled;
        cancelled.error = u"Cancelled"_s;
        settle(IdResult::failure(cancelled));
    }

    void wait(IdDone done) { m_waiters.append(std::move(done)); }

    void start()
    {
        // On our own server the profile check is skipped and the room is created directly.
        if (serverPart(m_userId) == serverPart(m_client.userId())) {
            create();
            return;
        }
        roomreq::send(m_client, matrix::HttpRequest::get(matrix::api::v3({u"profile"_s, m_userId})),
                      roomreq::JsonDone(this, [this](matrix::Result<QJsonObject> r) { profileChecked(r); }));
    }

private:
    void profileChecked(const matrix::Result<QJsonObject> &r)
    {
        if (r.ok()) {
            create();
            return;
        }
        // Either sign is enough: the Matrix error code or a plain 404. Both kinds of failure end
        // the creation before a room is made.
        const bool missing = r.error->errcode == "M_NOT_FOUND"_L1 || r.error->httpStatus == 404;
        finish(IdResult::failure(matrix::MatrixError::local(
            missing ? notFoundText(m_userId) : u"Can't reach their server — it may be down or not federated with yours."_s)));
    }

    void create()
    {
        createRoom(m_client, directCreationBody(m_userId), IdDone(this, [this](IdResult r) {
                       // The room is reported without waiting for the m.direct update. That
                       // update's callback is bound to the client, not to this object, which
                       // finish() is about to delete. The id must be read before `r` is moved
                       // from.
                       if (r.ok())
                           addToDirect(m_client, m_userId, r.value, matrix::Callback<matrix::VoidResult>(&m_client, [](matrix::VoidResult) {}));
                       finish(std::move(r));
                   }));
    }

    void settle(IdResult result);
    void finish(IdResult result)
    {
        settle(std::move(result));
        deleteLater();
    }

    matrix::Client &m_client;
    QString m_userId;
    QList<IdDone> m_waiters;
    bool m_settled = false;
};

// Creations under way by user id. The pointers become null when a creation is destroyed, so a
// leftover entry is never a dangling one.
QHash<QString, QPointer<DirectCreation>> &inFlight()
{
    static QHash<QString, QPointer<DirectCreation>> creations;
    return creations;
}

void DirectCreation::settle(IdResult result)
{
    if (m_settled)
        return;
    m_settled = true;
    // The entry goes before the waiters are called, so that a waiter asking for the same user
    // again does not attach itself to a creation that is already over. The comparison keeps an
    // entry belonging to another creation.
    if (inFlight().value(m_userId) == this)
        inFlight().remove(m_userId);
    // Taken out of the member first, so that a callback cannot change the list while it is being
    // walked.
    const QList<IdDone> waiters = std::exchange(m_waiters, {});
    for (const IdDone &w : waiters)
        w(result);
}

} // namespace

QString existingDirectRoom(const matrix::Client &client, const QString &userId)
{
    const QString me = client.userId();
    QList<const matrix::Room *> candidates;
    const QJsonValue listed = client.accountData(u"m.direct"_s).value(userId);
    if (listed.isArray())
        for (const QString &id : json::strings(listed.toArray()))
            if (const matrix::Room *r = client.room(id))
                candidates.append(r);
    // The rooms listed in m.direct come first, and the rest follow so that a DM missing from that
    // list is found as well. `seen` drops the repeats.
    for (const matrix::Room *r : client.rooms())
        candidates.append(r);

    const matrix::Room *best = nullptr;
    qint64 bestTs = -1;
    QSet<QString> seen;
    for (const matrix::Room *r : std::as_const(candidates)) {
        if (seen.contains(r->id()))
            continue;
        seen.insert(r->id());
        if (!qualifies(*r, me, userId))
            continue;
        // A room without events counts as 0, which still beats the initial -1. Only a strictly
        // newer event replaces the best room, so on a tie the earlier candidate stays: with a
        // listed room and an unlisted one both at 700, the listed one wins.
        const qint64 ts = r->recentTimeline().last() ? r->recentTimeline().last()->originServerTs : 0;
        if (ts > bestTs) {
            best = r;
            bestTs = ts;
        }
    }
    return best ? best->id() : QString();
}

void startDirectMessage(matrix::Client *client, const QString &userId, matrix::Callback<matrix::Result<QString>> done)
{
    if (!client)
        return done(IdResult::failure(roomreq::notConnected()));
    if (const QString existing = existingDirectRoom(*client, userId); !existing.isEmpty())
        return done(IdResult{existing, {}});
    if (DirectCreation *running = inFlight().value(userId)) {
        running->wait(std::move(done));
        return;
    }
    auto *creation = new DirectCreation(*client, userId);
    // Registered and given its first waiter before it starts, so that the result finds both in
    // place however soon it comes.
    inFlight().insert(userId, creation);
    creation->wait(std::move(done));
    creation->start();
}

int directCreationsInFlight()
{
    // Entries whose creation has been destroyed are not counted.
    int n = 0;
    for (const auto &c : std::as_const(inFlight()))
        n += c ? 1 : 0;
    return n;
}

} // namespace quillo::client
