// Builds one room in memory through the client's sync path (2,000 timeline events: messages,
// edits, reactions, replies, thread replies and images from ten members with avatars), then
// times listMessages, which runs after every timeline change. Prints ms per call.
#include "client/messages/MessageList.h"
#include "matrix/Client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <sys/resource.h>

#include <cstdio>

using namespace quillo::matrix;

namespace {

qint64 cpuUs()
{
    // The braces zero the struct, so the sum below starts from zeros if getrusage fills nothing
    // in.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds are scaled to microseconds before the microsecond parts are added: 1 s and 250,000
    // us of user time plus 50,000 us of system time give 1,300,000. RUSAGE_SELF covers every
    // thread of the process.
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

QString user(int i)
{
    return QStringLiteral("@u%1:bench.example").arg(i);
}

// Leaves out state_key, which is what marks an event as a message and not as room state. The state
// events in buildSync need that key, so they are written out there by hand.
QJsonObject event(const QString &id, const QString &type, const QString &sender, qint64 ts, const QJsonObject &content)
{
    return {{"event_id", id}, {"type", type}, {"sender", sender}, {"origin_server_ts", ts}, {"content", content}};
}

// The kind of event number i follows from remainders, so the same total gives the same room on
// each run. Branches are tried in order and the first match wins: 31 fits both the reaction test
// (31 % 5 is 1) and the image test (31 % 13 is 5) and becomes a reaction.
QJsonObject buildSync(const QString &roomId, int total)
{
    QJsonArray state;
    state.append(QJsonObject{{"type", "m.room.create"}, {"state_key", ""}, {"sender", user(0)}, {"event_id", "$create"},
                             {"origin_server_ts", 1}, {"content", QJsonObject{{"room_version", "10"}}}});
    for (int m = 0; m < 10; ++m)
        state.append(QJsonObject{{"type", "m.room.member"}, {"state_key", user(m)}, {"sender", user(m)},
                                 {"event_id", QStringLiteral("$member%1").arg(m)}, {"origin_server_ts", 2},
                                 {"content", QJsonObject{{"membership", "join"}, {"displayname", QStringLiteral("User %1").arg(m)},
                                                         {"avatar_url", QStringLiteral("mxc://bench.example/avatar%1").arg(m)}}}});
    QJsonArray timeline;
    // Ids that later replies, reactions and threads may point at: plain texts, replies and images,
    // oldest first. Edits, reactions and thread replies are not added, so none of those becomes a
    // target through this list.
    QStringList messages;
    const qint64 t0 = 1700000000000LL;
    for (int i = 0; i < total; ++i) {
        const QString id = QStringLiteral("$e%1").arg(i);
        const QString sender = user(i % 10);
        const qint64 ts = t0 + i * 1000;
        QJsonObject content;
        QString type = "m.room.message";
        // Senders repeat every ten events, so going back ten keeps the sender: event 13 edits $e3,
        // and both come from user 3. The size test turns event 3 into a plain text, as its target
        // would lie before $e0.
        if (i % 10 == 3 && messages.size() > 5) {
            // An edit of the sender's own earlier message.
            const QString target = QStringLiteral("$e%1").arg(i - 10);
            const QJsonObject newContent{{"msgtype", "m.text"}, {"body", "edited text"}, {"format", "org.matrix.custom.html"},
                                         {"formatted_body", "<em>edited</em> text"}};
            content = {{"msgtype", "m.text"}, {"body", "* edited text"}, {"m.new_content", newContent},
                       {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", target}}}};
        } else if (i % 5 == 1 && messages.size() >= 3) {
            // Reaches back up to two ids from the newest, so three ids are needed to keep the
            // index at 0 or above. Event 6 sees five ids and 6 % 3 is 0, so it reacts to
            // messages[4], which is $e5.
            type = "m.reaction";
            content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", messages[messages.size() - 1 - i % 3]},
                                                    {"key", i % 2 ? "👍" : "🎉"}}}};
        } else if (i % 7 == 2 && !messages.isEmpty()) {
            // Answers the middle of the list, so the distance grows with the room: event 9 sees
            // seven ids and replies to messages[3], $e3.
            content = {{"msgtype", "m.text"}, {"body", "a reply"},
                       {"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", messages[messages.size() / 2]}}}}}};
            messages.append(id);
        } else if (i % 11 == 4 && !messages.isEmpty()) {
            // The newest listed id serves as thread root and also as the reply fallback for
            // clients without threads: event 4 hangs on $e3.
            content = {{"msgtype", "m.text"}, {"body", "in a thread"},
                       {"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", messages[messages.size() - 1]},
                                                    {"is_falling_back", true},
                                                    {"m.in_reply_to", QJsonObject{{"event_id", messages[messages.size() - 1]}}}}}};
        } else if (i % 13 == 5) {
            content = {{"msgtype", "m.image"}, {"body", "photo.jpg"}, {"url", QStringLiteral("mxc://bench.example/img%1").arg(i)},
                       {"info", QJsonObject{{"mimetype", "image/jpeg"}, {"size", 123456}, {"w", 1024}, {"h", 768}}}};
            messages.append(id);
        } else {
            // Mentions the next member, never the sender. Event 19 mentions user 0, the account
            // the client runs as.
            content = {{"msgtype", "m.text"}, {"body", QStringLiteral("Message number %1 with some ordinary text in it").arg(i)},
                       {"m.mentions", QJsonObject{{"user_ids", QJsonArray{user((i + 1) % 10)}}}}};
            messages.append(id);
        }
        timeline.append(event(id, type, sender, ts, content));
    }
    const QJsonObject room{{"state", QJsonObject{{"events", state}}},
                           {"timeline", QJsonObject{{"events", timeline}, {"limited", true}, {"prev_batch", "p0"}}}};
    return {{"next_batch", "s1"}, {"rooms", QJsonObject{{"join", QJsonObject{{roomId, room}}}}}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString roomId = "!bench:bench.example";
    const int events = 2000, calls = 200;

    ClientConfig cfg;
    cfg.homeserver = QUrl("http://127.0.0.1:1");
    cfg.userId = user(0);
    cfg.deviceId = "BENCH";
    Client client(cfg, SyncStore::openInMemory());
    client.applySync(SyncResponse::fromJson(buildSync(roomId, events)));
    const Room *room = client.room(roomId);
    // A missing room or a timeline that lost events would time a different workload, so no figure
    // is printed then.
    if (!room || room->timeline().size() != events) {
        std::fprintf(stderr, "room not built\n");
        return 1;
    }

    qsizetype shown = quillo::client::listMessages(&client, roomId).size(); // warm up
    QElapsedTimer wall;
    wall.start();
    const qint64 cpu0 = cpuUs();
    for (int i = 0; i < calls; ++i)
        shown = quillo::client::listMessages(&client, roomId).size();
    // Taken before any printing, so the output adds nothing to the CPU figure.
    const qint64 cpu = cpuUs() - cpu0;
    std::printf("# listMessages: %d events, %lld shown, %d calls\n", events, static_cast<long long>(shown), calls);
    // Microseconds to milliseconds, then per call: 400,000 us over 200 calls prints 2.00.
    std::printf("list_messages_cpu %.2f ms\n", cpu / 1000.0 / calls);
    std::printf("list_messages_wall %.2f ms\n", double(wall.elapsed()) / calls);
    return 0;
}
