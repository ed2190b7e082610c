// Redactions of our own, shown before the server has them.
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"

namespace quillo::matrix {

using namespace Qt::StringLiterals;

// The room changes at once and the request follows. `done` runs once the answer is in, with the
// server's error if the redaction was refused.
void Client::redact(
    const QString &roomId, const QString &eventId, const QString &reason, Callback<VoidResult> done)
{
    const QString txnId = SendQueue::newTxnId();
    QJsonObject content { { u"redacts"_s, eventId } };
    if (!reason.isEmpty())
        content.insert(u"reason"_s, reason);
    // The local event carries the txnId that api::redact() also puts in the request path, which
    // ties the two together.
    const QJsonObject local { { u"type"_s, u"m.room.redaction"_s }, { u"sender"_s, m_config.userId },
        { u"redacts"_s, eventId }, { u"content"_s, content },
        { u"unsigned"_s, QJsonObject { { u"transaction_id"_s, txnId } } } };
    std::optional<RoomEvent> original;
    if (Room *r = room(roomId)) {
        original = r->redactLocally(eventId, local);
        if (original)
            emit redacted(roomId, eventId);
    }
    api::redact(*m_http, roomId, eventId, txnId, reason,
        api::JsonDone(this, [this, roomId, eventId, original, done](Result<QJsonObject> res) {
            if (res.ok()) {
                done(VoidResult {});
                return;
            }
            // The room is looked up again by id, since it may be gone when the answer comes.
            // Without an `original` nothing was changed locally, so nothing is undone or
            // signalled.
            Room *r = room(roomId);
            if (original && r) {
                r->undoLocalRedaction(*original);
                emit redactionUndone(roomId, eventId);
            }
            done(VoidResult::failure(*res.error));
        }));
}

} // namespace quillo::matrix
