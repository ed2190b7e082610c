#pragma once

#include <QByteArray>

#include <functional>

// Canned /sync answers for the benchmarks: an account with many rooms of a few members, named,
// each with a run of text messages and one read receipt.
namespace quillo::bench {

struct PayloadShape
{
    int rooms = 1000;
    int events = 30;
    QByteArray nextBatch = "s_bench_1";
};

// Encrypts one clear event (its JSON, with room_id) from a sender into the content of an
// "m.room.encrypted" event. When given, rooms are encrypted and their messages go through it.
using EventEncryptor = std::function<QByteArray(const QByteArray &sender, const QByteArray &clearEventJson)>;

QByteArray initialSyncPayload(const PayloadShape &shape, const EventEncryptor &encrypt = {});
// One new message in one room, as the next incremental answer carries it.
QByteArray oneMessagePayload(int room, const QByteArray &nextBatch);

} // namespace quillo::bench
