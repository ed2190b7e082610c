#pragma once

// A Matrix client fed with hand-written sync batches, for the room rules that read synced state.
#include "matrix/Client.h"
#include "matrix/SyncFixtures.h"

#include <memory>

namespace quillo::test::rooms {

using namespace quillo::test::sync;

inline std::unique_ptr<matrix::Client> makeClient(const QString &userId = "@me:hs.example", const QUrl &hs = QUrl("http://127.0.0.1:1"))
{
    matrix::ClientConfig cfg;
    cfg.homeserver = hs;
    cfg.userId = userId;
    cfg.deviceId = "DEV";
    cfg.accessToken = "token";
    return std::make_unique<matrix::Client>(cfg, matrix::SyncStore::openInMemory());
}

// One batch: joined rooms, invited rooms (stripped state lists) and global account data.
struct Batch
{
    QJsonObject join;
    QJsonObject invite;
    QJsonArray accountData;

    Batch &joined(const QString &roomId, const RoomBuilder &room)
    {
        join.insert(roomId, room.json());
        return *this;
    }
    Batch &invited(const QString &roomId, const QJsonArray &strippedState)
    {
        invite.insert(roomId, QJsonObject{{"invite_state", QJsonObject{{"events", strippedState}}}});
        return *this;
    }
    Batch &account(const QString &type, const QJsonObject &content)
    {
        accountData.append(QJsonObject{{"type", type}, {"content", content}});
        return *this;
    }
    void apply(matrix::Client &c)
    {
        static int n = 0;
        QJsonObject rooms{{"join", join}, {"invite", invite}};
        QJsonObject r{{"next_batch", QString("s%1").arg(++n)}, {"rooms", rooms},
                      {"account_data", QJsonObject{{"events", accountData}}}};
        c.applySync(matrix::SyncResponse::fromJson(r));
    }
};

// Member events of `me` and the given others (user id, display name), all joined.
inline RoomBuilder roomWith(const QString &me, const QList<QPair<QString, QString>> &others)
{
    RoomBuilder b;
    b.stateEvents.append(state("$create", "m.room.create", "", me, {{"room_version", "10"}}));
    b.stateEvents.append(member("$me", me, "join", "Me"));
    int i = 0;
    for (const auto &[id, name] : others)
        b.stateEvents.append(member(QString("$o%1").arg(i++), id, "join", name));
    return b;
}

} // namespace quillo::test::rooms
