/*
 * Mutes and unmutes a room through its room push rule on the server. muteStep compares the current
 * rule with the wanted state and picks the requests to send; setRoomMuted carries them out. Once a
 * request was sent, each path ends by reading the push rules again, so the local copy is refreshed
 * before the caller hears the outcome.
 */
#include "client/rooms/RoomMuting.h"

#include "client/rooms/RoomReads.h"
#include "client/rooms/RoomRequests.h"
#include "core/Logging.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

#include <QJsonArray>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

bool hasDontNotify(const QJsonObject &rule)
{
    for (const QJsonValue &a : json::arr(rule, "actions"_L1))
        if (a.toString() == "dont_notify"_L1)
            return true;
    return false;
}

QString rulePath(const QString &roomId)
{
    return matrix::api::v3({u"pushrules"_s, u"global"_s, u"room"_s, roomId});
}

// Reads the push rules again, then reports the change's outcome.
void refetchThenReport(matrix::Client &client, matrix::VoidResult outcome, roomreq::VoidDone done)
{
    roomreq::send(client, matrix::HttpRequest::get(u"/_matrix/client/v3/pushrules/"_s),
                  roomreq::JsonDone(&client, [&client, outcome, done](matrix::Result<QJsonObject> r) {
                      // The outcome reported is that of the change itself; a failed read is only
                      // logged and leaves the local rules as they were.
                      if (r.ok())
                          client.setAccountData(u"m.push_rules"_s, r.value);
                      else
                          qCWarning(lcChat) << "push rules refetch failed:" << r.error->message();
                      done(outcome);
                  }));
}

void putMuteRule(matrix::Client &client, const QString &roomId, roomreq::VoidDone done)
{
    const QJsonObject body{{u"actions"_s, QJsonArray{u"dont_notify"_s}}};
    roomreq::send(client, matrix::HttpRequest::json("PUT", rulePath(roomId), body),
                  roomreq::JsonDone(&client, [&client, done](matrix::Result<QJsonObject> r) {
                      // Rules are read again even when the PUT failed, since a DELETE before it
                      // may already have changed them.
                      refetchThenReport(client, r.ok() ? roomreq::ok() : matrix::VoidResult::failure(*r.error), done);
                  }));
}

} // namespace

MuteStep muteStep(const QJsonObject &currentRule, bool mute)
{
    // The step follows what the room reads as, so that a room shown muted (by any client's form
    // of the rule) can be unmuted, and one shown unmuted (a disabled rule) can be muted.
    const bool exists = !currentRule.isEmpty();
    const bool muted = ruleMutes(currentRule);
    // With no rule a PUT is enough. A rule that exists without muting is deleted first, because a
    // newly created rule starts enabled, whereas writing over a disabled one need not enable it.
    if (mute)
        return muted ? MuteStep::Nothing : !exists ? MuteStep::Put : MuteStep::DeleteThenPut;
    // A disabled dont_notify rule is removed too, but a rule with other actions that does not mute
    // is left alone.
    return muted || (exists && hasDontNotify(currentRule)) ? MuteStep::Delete : MuteStep::Nothing;
}

void setRoomMuted(matrix::Client *client, const QString &roomId, bool mute, matrix::Callback<matrix::VoidResult> done)
{
    // Without a client nothing is sent, yet the callback gets success, not a "Not connected"
    // failure.
    if (!client) {
        done(roomreq::ok());
        return;
    }
    matrix::Client &c = *client;
    switch (muteStep(roomPushRule(client, roomId), mute)) {
    case MuteStep::Nothing:
        done(roomreq::ok());
        return;
    case MuteStep::Put:
        putMuteRule(c, roomId, done);
        return;
    case MuteStep::DeleteThenPut:
    case MuteStep::Delete: {
        // Equals the chosen step: muteStep gives DeleteThenPut only when muting and Delete only
        // when unmuting.
        const bool thenPut = mute;
        roomreq::send(c, roomreq::deleteRequest(rulePath(roomId)),
                      roomreq::JsonDone(&c, [&c, roomId, thenPut, done](matrix::Result<QJsonObject> r) {
                          // The PUT waits for a successful DELETE and does the final read itself;
                          // if the DELETE fails, its error is reported and no PUT follows.
                          if (r.ok() && thenPut)
                              putMuteRule(c, roomId, done);
                          else
                              refetchThenReport(c, r.ok() ? roomreq::ok() : matrix::VoidResult::failure(*r.error), done);
                      }));
        return;
    }
    }
}

} // namespace quillo::client
