/*
 * Brings a message into the room's loaded timeline and reports which event can be shown for it.
 * seekMessage settles the target, asking the server when the event is not loaded, and Seek then
 * alternates step and loadOlderMessages until the search ends. The shared Seek object holds the
 * target, the callback and the page count between the asynchronous answers.
 */
#include "client/messages/HistorySeek.h"

#include "client/messages/History.h"
#include "client/rooms/RoomRequests.h"
#include "core/Logging.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/events/RoomEvent.h"
#include "matrix/http/Json.h"

#include <QPointer>

#include <memory>

namespace quillo::client {

using namespace Qt::StringLiterals;
using Outcome = SeekResult::Outcome;

namespace {

// One seek: pages back until `targetId` is loaded, the room's start is reached or the page
// budget is spent.
struct Seek : std::enable_shared_from_this<Seek> {
    QPointer<matrix::Client> client;
    QString roomId;
    QString targetId;
    matrix::Callback<SeekResult> done;
    int pages = 0;

    void finish(Outcome outcome) { done(SeekResult { outcome, outcome == Outcome::Loaded ? targetId : QString() }); }

    void step()
    {
        const matrix::Room *room = client ? client->room(roomId) : nullptr;
        if (!room)
            return finish(Outcome::NotFound);
        if (room->timeline().find(targetId))
            return finish(Outcome::Loaded);
        // A seek asks for at most 40 × 100 = 4000 older events.
        if (room->timeline().atStart() || room->timeline().prevBatch().isEmpty() || pages >= kSeekMaxPages)
            return finish(Outcome::NotFound);
        ++pages;
        const int before = room->timeline().size();
        // The callback's shared pointer keeps the Seek alive while the page loads.
        auto self = shared_from_this();
        // The bool is not used, because it is false for a page of thread replies alone, though the
        // timeline has grown and paging must go on. The size of the whole timeline decides
        // instead.
        loadOlderMessages(client, roomId, kSeekPageLimit, matrix::Callback<bool>(client, [self, before](bool) {
            const matrix::Room *room = self->client ? self->client->room(self->roomId) : nullptr;
            // Nothing came and the start is not reached: the page failed.
            if (room && room->timeline().size() == before && !room->timeline().atStart()
                && !room->timeline().find(self->targetId))
                return self->finish(Outcome::Failed);
            self->step();
        }));
    }
};

// A forbidden event counts as missing, so it ends as NotFound; Failed is left for trouble in
// asking.
bool isMissing(const matrix::MatrixError &e)
{
    return e.httpStatus == 404 || e.httpStatus == 403 || e.errcode == "M_NOT_FOUND"_L1 || e.errcode == "M_FORBIDDEN"_L1;
}

} // namespace

void seekMessage(matrix::Client *client, const QString &roomId, const QString &eventId,
    matrix::Callback<SeekResult> done)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room || eventId.isEmpty())
        return done(SeekResult {});
    auto seek = std::make_shared<Seek>();
    seek->client = client;
    seek->roomId = roomId;
    seek->done = std::move(done);
    // A loaded thread reply is replaced by its root, which may itself lie further back; step then
    // pages for it.
    if (const matrix::RoomEvent *loaded = room->timeline().find(eventId)) {
        const QString root = loaded->threadRootId();
        seek->targetId = root.isEmpty() ? eventId : root;
        return seek->step();
    }
    seek->targetId = eventId;
    const auto request = matrix::HttpRequest::get(matrix::api::v3({ u"rooms"_s, roomId, u"event"_s, eventId }));
    roomreq::send(*client, request, roomreq::JsonDone(client, [seek](matrix::Result<QJsonObject> r) {
        if (!r.ok()) {
            qCInfo(lcChat) << "seekMessage: the event is not available:" << r.error->message();
            return seek->finish(isMissing(*r.error) ? Outcome::NotFound : Outcome::Failed);
        }
        const auto relation = matrix::parseRelation(matrix::json::obj(r.value, "content"_L1));
        // The same swap to the root, for an event the server returned. It must come before step,
        // which searches for targetId.
        if (relation && relation->relType == "m.thread"_L1 && !relation->eventId.isEmpty())
            seek->targetId = relation->eventId;
        seek->step();
    }));
}

} // namespace quillo::client
