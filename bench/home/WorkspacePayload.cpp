/*
 * Builds Matrix sync responses as raw JSON text, joined from string pieces without a JSON library.
 * workspaceSync() makes the first response with room state and history, and busySync() makes a
 * later one that adds messages to rooms of the same naming scheme. Both share the message()
 * builder, and the room ids must keep matching between them. Nothing is escaped, so each inserted
 * value has to be valid inside a JSON string already.
 */
#include "WorkspacePayload.h"

namespace quillo::bench {

namespace {
const QByteArray kMe = "@me:bench.example";
const QByteArray kBody
    = "Could we move the design review to Thursday? The build on main is green again, "
      "and the new onboarding flow is ready for a last look before we ship it to everyone.";

QByteArray message(const QByteArray &id, int sender, qint64 ts)
{
    return R"({"type":"m.room.message","sender":"@u)" + QByteArray::number(sender)
        + R"(:bench.example","event_id":")" + id + R"(","origin_server_ts":)" + QByteArray::number(ts)
        + R"(,"content":{"msgtype":"m.text","body":")" + kBody + R"("}})";
}

// The user is both state_key and sender, as when someone joins a room on their own.
QByteArray member(const QByteArray &user, const QByteArray &id, const QByteArray &name)
{
    return R"({"type":"m.room.member","state_key":")" + user + R"(","sender":")" + user + R"(","event_id":")"
        + id + R"(","origin_server_ts":1700000000003,"content":{"membership":"join","displayname":")" + name
        + R"("}})";
}
} // namespace

QByteArray workspaceSync(int rooms, int events)
{
    QByteArray out;
    out.reserve(16 * 1024 * 1024);
    QByteArray direct;
    QByteArray join;
    for (int r = 0; r < rooms; ++r) {
        const QByteArray n = QByteArray::number(r);
        const QByteArray room = "!w" + n + ":bench.example";
        // Rooms 0, 10, 20 and so on are direct: two members, no name event and an entry in
        // m.direct.
        const bool dm = r % 10 == 0;
        if (!join.isEmpty())
            join += ',';
        join += '"' + room + R"(":{"summary":{"m.joined_member_count":)" + QByteArray(dm ? "2" : "5")
            + R"(},"unread_notifications":{"notification_count":)" + QByteArray::number(r % 4)
            + R"(,"highlight_count":)" + QByteArray::number(r % 25 == 0 ? 1 : 0) + R"(},"state":{"events":[)";
        join += R"({"type":"m.room.create","state_key":"","sender":"@me:bench.example","event_id":"$c)" + n
            + R"(","origin_server_ts":1700000000000,"content":{"room_version":"10"}},)";
        join += member(kMe, "$me" + n, "Me");
        if (dm) {
            const QByteArray partner = "@p" + n + ":bench.example";
            join += ',' + member(partner, "$p" + n, "Partner " + n);
            if (!direct.isEmpty())
                direct += ',';
            direct += '"' + partner + R"(":[")" + room + R"("])";
        } else {
            join += R"(,{"type":"m.room.name","state_key":"","sender":"@me:bench.example","event_id":"$n)" + n
                + R"(","origin_server_ts":1700000000001,"content":{"name":"project-)" + n + R"("}})";
            // Users 1 to 4 plus the own user make the five members that the summary above
            // announces.
            for (int m = 1; m < 5; ++m)
                join += ','
                    + member("@u" + QByteArray::number(m) + ":bench.example",
                        "$m" + n + '_' + QByteArray::number(m), "User " + QByteArray::number(m));
        }
        join += R"(]},"timeline":{"limited":true,"prev_batch":"p)" + n + R"(","events":[)";
        for (int e = 0; e < events; ++e) {
            if (e)
                join += ',';
            // In channels the senders cycle through users 1 to 4, who joined above. Messages are 1
            // s apart and each room starts 100 s after the one before, so with 30 events a room's
            // history ends before the next room's begins.
            join += message("$e" + n + '_' + QByteArray::number(e), dm ? 0 : 1 + e % 4,
                1700000000000LL + r * 100000 + e * 1000);
        }
        join += "]}}";
    }
    // The direct list comes first in the output but is complete only after the loop, which is why
    // it and the rooms are collected in separate buffers.
    out += R"({"next_batch":"s1","account_data":{"events":[{"type":"m.direct","content":{)" + direct
        + R"(}}]},)";
    out += R"("rooms":{"join":{)" + join + "}}}";
    return out;
}

QByteArray busySync(int rooms, int perRoom, const QByteArray &nextBatch)
{
    QByteArray join;
    // Counts the calls in this process, so the event ids of two batches never collide and a second
    // batch is not taken for a repeat.
    static int round = 0;
    ++round;
    for (int r = 0; r < rooms; ++r) {
        // Takes every third room from number 1: r = 0, 1 and 49 give rooms 1, 4 and 148. For 50
        // rooms, the initial sync needs at least 149 to contain them all.
        const QByteArray n = QByteArray::number(r * 3 + 1);
        if (!join.isEmpty())
            join += ',';
        join += R"("!w)" + n + R"(:bench.example":{"unread_notifications":{"notification_count":)"
            + QByteArray::number(perRoom) + R"(,"highlight_count":0},"timeline":{"events":[)";
        for (int e = 0; e < perRoom; ++e) {
            if (e)
                join += ',';
            // The base time is far later than that of the initial history, so these messages are
            // the newest in their rooms.
            join += message("$busy" + QByteArray::number(round) + '_' + n + '_' + QByteArray::number(e),
                1 + e % 4, 1800000000000LL + r * 1000 + e);
        }
        join += "]}}";
    }
    // The client sends nextBatch back as its since token on the following sync.
    return R"({"next_batch":")" + nextBatch + R"(","rooms":{"join":{)" + join + "}}}";
}

} // namespace quillo::bench
