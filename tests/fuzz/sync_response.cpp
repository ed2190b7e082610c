// A /sync answer as the sync loop reads it from the wire, then as the object reader does: any
// bytes end in a response or an empty one, never a crash, a hang or a sanitizer report, and both
// readers take or refuse the same answers.
#include "FuzzMain.h"
#include "matrix/sync/SyncResponse.h"

#include <QJsonDocument>

using namespace quillo;

namespace {

// Touches what the engine reads next, so lazily parsed parts are parsed too.
void touch(const QList<matrix::RoomEvent> &events)
{
    for (const matrix::RoomEvent &e : events) {
        if (e.type.isEmpty())
            fuzz::fail("an event without a type was kept");
        (void)e.content.object();
        (void)e.json.object();
    }
}

void touch(const matrix::SyncResponse &s)
{
    for (const auto &room : s.join) {
        touch(room.state);
        touch(room.timeline);
    }
    for (const auto &room : s.invite)
        touch(room.inviteState);
    for (const auto &room : s.knock)
        touch(room.inviteState);
    for (const auto &room : s.leave) {
        touch(room.state);
        touch(room.timeline);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::startQt();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const matrix::SyncResponse fast = matrix::SyncResponse::fromBytes(bytes);
    touch(fast);

    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject()) {
        const matrix::SyncResponse slow = matrix::SyncResponse::fromJson(doc.object());
        touch(slow);
        // An answer the object reader takes must not be refused by the bytes reader: the sync
        // loop would ask for the same batch forever.
        if (fuzz::withinJsonRules(bytes) && slow.nextBatch != fast.nextBatch)
            fuzz::fail("the readers disagree on the batch:",
                slow.nextBatch.toUtf8() + " vs " + fast.nextBatch.toUtf8());
    }
    return 0;
}
