// Builds 1,000 rooms in memory through one sync batch (700 named channels with five members,
// 300 direct conversations, 30 Markdown messages each, m.direct and tags), then times
// listRooms and listSpaces, which the chat store calls after every sync. Prints the figures.
#include "client/rooms/RoomList.h"
#include "matrix/Client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/resource.h>

#include <cstdio>

using namespace quillo;

namespace {

// CPU time of this process: the machine is shared, so wall time alone overstates our cost.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Both parts end up in milliseconds: seconds times 1,000, microseconds divided by 1,000. User
    // and system time are added together.
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The state key is a pointer because an empty key is a valid one: null leaves the field out and
// makes a message, while a pointer to an empty string makes state such as the room name.
QJsonObject event(const QString &id, const QString &type, const QString &sender, const QJsonObject &content, qint64 ts,
                  const QString *stateKey = nullptr)
{
    QJsonObject e{{"event_id", id}, {"type", type}, {"sender", sender}, {"content", content}, {"origin_server_ts", ts}};
    if (stateKey)
        e.insert("state_key", *stateKey);
    return e;
}

// Everything about a room follows from its number r, so runs with the same counts are comparable.
// The partner map for m.direct is gathered along the way and goes out as account data next to the
// rooms.
QJsonObject buildSync(int rooms, int events)
{
    const QString me = "@me:bench.example";
    const QStringList bodies{
        "> <@u1:bench.example> did you see the **build**?\n\nyes, `make` passed on [ci](https://ci.example/1)",
        "Meeting notes:\n- item one\n- item _two_\n1. first\n2. second",
        "ping @u2:bench.example about ~~old~~ new plans",
        "plain words without any marks at all, just a sentence of moderate length for the preview",
    };
    QJsonObject join;
    QJsonObject direct;
    for (int r = 0; r < rooms; ++r) {
        const QString roomId = QString("!room%1:bench.example").arg(r);
        // Three rooms in each ten are direct: 0, 1 and 2, then 10, 11 and 12, which makes 300 of
        // 1,000.
        const bool dm = r % 10 < 3;
        QJsonArray state;
        const QString empty;
        state.append(event("$c" + QString::number(r), "m.room.create", me, {{"room_version", "10"}}, 1, &empty));
        state.append(event("$pl" + QString::number(r), "m.room.power_levels", me,
                           {{"users", QJsonObject{{me, 100}}}, {"state_default", 50}}, 2, &empty));
        const int members = dm ? 1 : 5;
        state.append(event("$me" + QString::number(r), "m.room.member", me, {{"membership", "join"}, {"displayname", "Me"}}, 3, &me));
        for (int m = 1; m <= members; ++m) {
            // A direct room's partner is numbered by the room, a channel's members by their place.
            // Room 12 gets @u12:bench.example; room 14 is a channel and 14 % 7 is 0, so its
            // members run from @u1:other.example to @u5:other.example.
            const QString user = QString("@u%1:%2").arg(dm ? r : m).arg(r % 7 == 0 ? "other.example" : "bench.example");
            state.append(event(QString("$m%1_%2").arg(r).arg(m), "m.room.member", user,
                               {{"membership", "join"}, {"displayname", QString("User %1").arg(m)}}, 4, &user));
        }
        // Direct rooms get no name or topic event, so a title for them has to come from somewhere
        // else, such as the members.
        if (!dm) {
            state.append(event("$n" + QString::number(r), "m.room.name", me, {{"name", QString("Room %1").arg(r)}}, 5, &empty));
            state.append(event("$t" + QString::number(r), "m.room.topic", me, {{"topic", "what we talk about"}}, 5, &empty));
        } else {
            direct.insert(QString("@u%1:bench.example").arg(r), QJsonArray{roomId});
        }
        QJsonArray timeline;
        // Rooms start one second apart and their messages one millisecond apart, so a higher room
        // number means newer activity. With 30 messages, room 2 ends at offset 2,029 and room 3
        // begins at 3,000. The body index shifts with r, so neighbouring rooms end on different
        // texts.
        for (int e = 0; e < events; ++e)
            timeline.append(event(QString("$e%1_%2").arg(r).arg(e), "m.room.message", QString("@u%1:bench.example").arg(1 + e % members),
                                  {{"msgtype", "m.text"}, {"body", bodies[(r + e) % bodies.size()]}},
                                  1700000000000LL + r * 1000 + e));
        // Highlights stay within the notification count, because an odd r has r % 4 equal to 1 or
        // 3. Rooms whose number divides by 5 are favourites; the others still carry an m.tag
        // event, with no tags in it.
        join.insert(roomId, QJsonObject{{"state", QJsonObject{{"events", state}}},
                                        {"timeline", QJsonObject{{"events", timeline}, {"limited", true}, {"prev_batch", "p"}}},
                                        {"unread_notifications", QJsonObject{{"notification_count", r % 4}, {"highlight_count", r % 2}}},
                                        {"account_data", QJsonObject{{"events", QJsonArray{QJsonObject{
                                            {"type", "m.tag"}, {"content", QJsonObject{{"tags", r % 5 ? QJsonObject{} : QJsonObject{{"m.favourite", QJsonObject{}}}}}}}}}}}});
    }
    return {{"next_batch", "s1"},
            {"rooms", QJsonObject{{"join", join}}},
            {"account_data", QJsonObject{{"events", QJsonArray{QJsonObject{{"type", "m.direct"}, {"content", direct}}}}}}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The call count can be given only after the room count, as arguments are read by position.
    // toInt yields 0 for text that is not a number.
    const int rooms = argc > 1 ? QString(argv[1]).toInt() : 1000;
    const int calls = argc > 2 ? QString(argv[2]).toInt() : 50;

    matrix::ClientConfig cfg;
    cfg.homeserver = QUrl("http://127.0.0.1:1");
    cfg.userId = "@me:bench.example";
    cfg.deviceId = "BENCH";
    matrix::Client client(cfg, matrix::SyncStore::openInMemory());
    // The batch is passed in directly, so the homeserver address above is not needed to get the
    // rooms.
    if (!client.applySync(matrix::SyncResponse::fromJson(buildSync(rooms, 30)))) {
        std::fprintf(stderr, "the sync batch was not applied\n");
        return 1;
    }

    // One call first: it must list every room (no collapsing: each DM has its own partner).
    const QList<client::RoomItem> first = client::listRooms(&client);
    // A shorter or longer list would mean that the timing covers other work than the rooms built
    // here. This call also keeps first-time costs out of the loop below.
    if (first.size() != rooms) {
        std::fprintf(stderr, "listRooms answered %d rooms, expected %d\n", int(first.size()), rooms);
        return 1;
    }
    QElapsedTimer t;
    t.start();
    const double cpuStart = cpuMs();
    // Adds up the sizes from both loops so that the results are used. With the defaults the room
    // loop alone gives 1,000 x 50 = 50,000.
    qsizetype total = 0;
    for (int i = 0; i < calls; ++i)
        total += client::listRooms(&client).size();
    const double perCall = double(t.nsecsElapsed()) / 1e6 / calls;
    const double cpuPerCall = (cpuMs() - cpuStart) / calls;
    // Restarted so that the second figure leaves out the listRooms loop. The canned rooms have no
    // type in m.room.create, so none of them is a space.
    t.restart();
    for (int i = 0; i < calls; ++i)
        total += client::listSpaces(&client).size();
    const double spacesPerCall = double(t.nsecsElapsed()) / 1e6 / calls;

    std::printf("# rooms: %d, calls: %d, items seen: %lld\n", rooms, calls, static_cast<long long>(total));
    std::printf("list_rooms_wall %.2f ms\n", perCall);
    std::printf("list_rooms_cpu %.2f ms\n", cpuPerCall);
    std::printf("list_spaces_wall %.2f ms\n", spacesPerCall);
    return 0;
}
