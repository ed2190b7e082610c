/*
 * Collects the slower facts of a profile card in one short-lived object that runs its lookups as a
 * chain: identity verification, rooms in common, then the extended profile. Each step starts the
 * next from its own callback, on failure as well as on success, so the chain reaches its end with
 * whatever was gathered. The results build up in one shared record, which is handed over once,
 * after which the object deletes itself.
 */
#include "client/profiles/ExtendedProfile.h"
#include "client/profiles/UserCard.h"
#include "client/rooms/RoomNaming.h"
#include "matrix/Client.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/http/Json.h"

#include <QJsonArray>
#include <QPointer>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

constexpr auto kMutualRooms = "/_matrix/client/unstable/uk.half-shot.msc2666/user/mutual_rooms"_L1;
// A user shares at most a few pages of rooms with us; a server that keeps paging is cut off.
constexpr int kMaxMutualPages = 10;

// The lookups run one after another; each failure leaves its field absent.
class ExtrasLookup : public QObject {
public:
    ExtrasLookup(matrix::Client *client, QString userId, matrix::Callback<UserCardExtras> done)
        : QObject(client)
        , m_client(client)
        , m_userId(std::move(userId))
        , m_done(std::move(done))
    {
    }

    // Verification first: the user's cross-signing keys are downloaded afresh, then compared
    // with the identity verified here. Without encryption `verified` stays absent.
    void start()
    {
        auto *engine = qobject_cast<matrix::crypto::CryptoEngine *>(m_client->encryption());
        if (!engine)
            return askMutualRooms({}, 0);
        // The engine may be destroyed while the refresh is running, so the callback checks this
        // pointer before asking it anything.
        QPointer<matrix::crypto::CryptoEngine> guard(engine);
        // The user has to be tracked and marked as changed before the refresh, which is what makes
        // it fetch the keys again.
        engine->devices()->track({ m_userId });
        engine->devices()->markChanged({ m_userId });
        engine->devices()->refresh(matrix::Callback<bool>(this, [this, guard](bool ok) {
            if (guard && ok)
                m_extras.verified = guard->devices()->isIdentityVerified(m_userId);
            askMutualRooms({}, 0);
        }));
    }

private:
    void askMutualRooms(const QString &from, int page)
    {
        QUrlQuery query;
        // QUrlQuery leaves a "+" as it is, and a server may read that as a space, so the values
        // are percent-encoded beforehand.
        query.addQueryItem(u"user_id"_s, QString::fromLatin1(QUrl::toPercentEncoding(m_userId)));
        if (!from.isEmpty())
            query.addQueryItem(u"from"_s, QString::fromLatin1(QUrl::toPercentEncoding(from)));
        m_client->http().get(kMutualRooms, query,
            matrix::Callback<matrix::HttpResponse>(
                this, [this, page](matrix::HttpResponse r) { onMutualRooms(std::move(r), page); }));
    }

    void onMutualRooms(matrix::HttpResponse r, int page)
    {
        // A failure on a later page also discards the ids of the earlier ones: the field is absent
        // rather than a partial list.
        if (!r.ok()) {
            m_sharedIds.reset();
            askExtendedProfile();
            return;
        }
        for (const QString &id : matrix::json::strings(matrix::json::arr(r.json, "joined"_L1)))
            m_sharedIds->append(id);
        const QString next = matrix::json::str(r.json, "next_batch"_L1);
        // Pages count from 0, so the request for page 9 is the tenth and last; a further token is
        // then ignored and the ids collected so far are used.
        if (!next.isEmpty() && page + 1 < kMaxMutualPages) {
            askMutualRooms(next, page + 1);
            return;
        }
        QStringList names;
        // Ids the client holds no room for are skipped, so the list of names can be shorter than
        // the list of ids.
        for (const QString &id : std::as_const(*m_sharedIds))
            if (const matrix::Room *room = m_client->room(id))
                names.append(roomDisplayName(*room));
        m_extras.sharedRooms = names;
        askExtendedProfile();
    }

    void askExtendedProfile()
    {
        supportsExtendedProfiles(m_client, matrix::Callback<bool>(this, [this](bool supported) {
            if (!supported) {
                finish();
                return;
            }
            getExtendedProfile(
                m_client, m_userId, matrix::Callback<ExtendedProfile>(this, [this](ExtendedProfile p) {
                    m_extras.bio = p.bio;
                    m_extras.timezone = p.timezone;
                    finish();
                }));
        }));
    }

    void finish()
    {
        // The callback runs while the members are still alive, because deleteLater waits for the
        // event loop.
        m_done(m_extras);
        deleteLater();
    }

    matrix::Client *m_client;
    QString m_userId;
    matrix::Callback<UserCardExtras> m_done;
    // Starts as an empty list, not as absent, so that pages can append to it and no rooms in
    // common differs from a failed lookup.
    std::optional<QStringList> m_sharedIds = QStringList();
    UserCardExtras m_extras;
};

} // namespace

void getUserCardExtras(matrix::Client *client, const QString &userId, matrix::Callback<UserCardExtras> done)
{
    if (!client || userId.isEmpty()) {
        done(UserCardExtras {});
        return;
    }
    (new ExtrasLookup(client, userId, std::move(done)))->start();
}

} // namespace quillo::client
