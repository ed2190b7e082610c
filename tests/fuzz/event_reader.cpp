// A cached event row as the sync cache reads it back. The reader and the object reader the rest
// of the engine uses must agree on what the event is: a cached event that reads as another type,
// sender or relation than it did when it arrived would show differently after a restart.
#include "FuzzMain.h"
#include "matrix/events/EventReader.h"

#include <QJsonDocument>

using namespace quillo;

namespace {

QByteArray describe(const matrix::RoomEvent &e)
{
    QByteArray out = e.eventId.toUtf8() + '|' + e.type.toUtf8() + '|' + e.sender.toUtf8() + '|'
        + (e.stateKey ? e.stateKey->toUtf8() : QByteArray("-")) + '|' + QByteArray::number(e.originServerTs)
        + '|' + e.redacts.toUtf8() + '|' + e.transactionId.toUtf8() + '|' + QByteArray::number(e.redacted)
        + '|' + e.megolmSessionId.toUtf8();
    if (e.relation)
        out += '|' + e.relation->relType.toUtf8() + '|' + e.relation->eventId.toUtf8() + '|'
            + e.relation->key.toUtf8() + '|' + e.relation->inReplyTo.toUtf8() + '|'
            + QByteArray::number(e.relation->isFallingBack);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::startQt();
    static matrix::EventReader reader; // one reader serves many rows, as in the cache
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const matrix::RoomEvent e = reader.read(bytes);
    (void)e.content.object();

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // QtCore refuses some inputs simdjson takes (deep nesting) and takes some that are no JSON.
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !fuzz::withinJsonRules(bytes))
        return 0;
    const matrix::RoomEvent other = matrix::RoomEvent::fromJson(doc.object());
    if (e.isValid() != other.isValid())
        fuzz::fail("one reader keeps the event, the other drops it:", describe(e) + " vs " + describe(other));
    if (!e.isValid())
        return 0;
    if (describe(e) != describe(other))
        fuzz::fail("event readers disagree:", describe(e) + " vs " + describe(other));
    return 0;
}
