/*
 * Writes sync answers as raw JSON bytes by joining strings, without building a document first. The
 * initial answer loops over rooms and puts state, messages and a receipt into one buffer, while
 * the incremental one wraps a single newer message. Both get their events from the same message
 * builder, which can pass the clear event through an encryptor. Nothing is escaped, so batch
 * tokens, id prefixes and encryptor results must already be valid inside JSON.
 */
#include "SyncPayload.h"

namespace quillo::bench {

namespace {

// Holds no quote, backslash or line break, because it is pasted into a JSON string as it stands.
const QByteArray kFiller =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
    "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip "
    "ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore.";

QByteArray n(qint64 v)
{
    return QByteArray::number(v);
}

QByteArray roomId(int r)
{
    return "!room" + n(r) + ":bench.example";
}

// For room 2 and event 7 with prefix "$e" this gives sender @u2, id $e2_7 and time 1700000007000.
// The head ends in a comma with its object still open; both return paths add type and content and
// close it.
QByteArray message(int r, int e, const QByteArray &eventIdPrefix, const EventEncryptor &encrypt)
{
    const QByteArray sender = "@u" + n(e % 5) + ":bench.example";
    const QByteArray head = R"({"sender":")" + sender + R"(","event_id":")" + eventIdPrefix + n(r) + "_"
                            + n(e) + R"(","origin_server_ts":)" + n(1700000000000LL + e * 1000) + R"(,"unsigned":{"age":1234},)";
    const QByteArray content = R"({"msgtype":"m.text","body":")" + kFiller + R"("})";
    if (!encrypt)
        return head + R"("type":"m.room.message","content":)" + content + '}';
    // Megolm plaintext carries its own room_id, and BenchCrypto also reads it from here to pick
    // the session.
    const QByteArray clear = R"({"type":"m.room.message","room_id":")" + roomId(r) + R"(","content":)" + content + '}';
    return head + R"("type":"m.room.encrypted","content":)" + encrypt(sender, clear) + '}';
}

} // namespace

QByteArray initialSyncPayload(const PayloadShape &shape, const EventEncryptor &encrypt)
{
    QByteArray out;
    // Room for the default shape in one allocation; a larger answer still grows the buffer.
    out.reserve(16 * 1024 * 1024);
    out += R"({"next_batch":")" + shape.nextBatch + R"(","account_data":{"events":[]},"rooms":{"join":{)";
    for (int r = 0; r < shape.rooms; ++r) {
        if (r)
            out += ',';
        // The joined count must match the five member events below and the e % 5 that picks
        // senders.
        out += '"' + roomId(r) + R"(":{"summary":{"m.joined_member_count":5,"m.invited_member_count":0},)";
        out += R"("unread_notifications":{"notification_count":)" + n(r % 7) + R"(,"highlight_count":0},)";
        out += R"("state":{"events":[)";
        out += R"({"type":"m.room.create","state_key":"","sender":"@u0:bench.example","event_id":"$c)" + n(r)
               + R"(","origin_server_ts":1700000000000,"content":{"room_version":"10","creator":"@u0:bench.example"}},)";
        out += R"({"type":"m.room.name","state_key":"","sender":"@u0:bench.example","event_id":"$n)" + n(r)
               + R"(","origin_server_ts":1700000000001,"content":{"name":"Room number )" + n(r) + R"("}},)";
        out += R"({"type":"m.room.power_levels","state_key":"","sender":"@u0:bench.example","event_id":"$p)" + n(r)
               + R"(","origin_server_ts":1700000000002,"content":{"users":{"@u0:bench.example":100},"users_default":0,"events_default":0,"state_default":50}})";
        // This event and the member events bring their own leading comma, as the power levels
        // event before them ends without one.
        if (encrypt)
            out += R"(,{"type":"m.room.encryption","state_key":"","sender":"@u0:bench.example","event_id":"$x)" + n(r)
                   + R"(","origin_server_ts":1700000000002,"content":{"algorithm":"m.megolm.v1.aes-sha2"}})";
        for (int m = 0; m < 5; ++m)
            out += R"(,{"type":"m.room.member","state_key":"@u)" + n(m) + R"(:bench.example","sender":"@u)" + n(m)
                   + R"(:bench.example","event_id":"$m)" + n(r) + "_" + n(m)
                   + R"(","origin_server_ts":1700000000003,"content":{"membership":"join","displayname":"User )" + n(m) + R"("}})";
        out += R"(]},"timeline":{"limited":true,"prev_batch":"p)" + n(r) + R"(","events":[)";
        for (int e = 0; e < shape.events; ++e) {
            if (e)
                out += ',';
            out += message(r, e, "$e", encrypt);
        }
        // The receipt names the room's last message, $e0_29 for room 0 with 30 events, so the
        // prefix has to match the one passed to message. It needs at least one event per room.
        out += R"(]},"ephemeral":{"events":[{"type":"m.receipt","content":{"$e)" + n(r) + "_" + n(shape.events - 1)
               + R"(":{"m.read":{"@u1:bench.example":{"ts":1700000099000}}}}}]}})";
    }
    out += "}}}";
    return out;
}

QByteArray oneMessagePayload(int room, const QByteArray &nextBatch)
{
    // Number 1000 dates the message 1700001000000, later than the initial run while that has at
    // most 1,000 events per room. The empty encryptor keeps it in clear text.
    return R"({"next_batch":")" + nextBatch + R"(","rooms":{"join":{")" + roomId(room)
           + R"(":{"timeline":{"events":[)" + message(room, 1000, "$new", {})
           + R"(],"limited":false},"unread_notifications":{"notification_count":1,"highlight_count":0}}}}})";
}

} // namespace quillo::bench
