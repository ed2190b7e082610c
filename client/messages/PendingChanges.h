#pragma once

#include "client/messages/MessageRecords.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace quillo::matrix {
class Client;
class Room;
struct LocalEcho;
struct Reaction;
} // namespace quillo::matrix

namespace quillo::client {

// My edits and reactions still in the send queue, by the message they change, so that the list
// shows them at once rather than when the server's copies sync back. Failed and cancelled ones,
// reactions taken back, and those whose server copy is in the timeline already are left out.
class PendingChanges {
public:
    PendingChanges(const matrix::Client &client, const matrix::Room &room, const QList<matrix::LocalEcho> &echoes);

    // The newest pending edit's new content for a message, if any.
    const QJsonObject *edit(const QString &eventId) const;
    // The reactions with my pending ones counted in (each key once, as mine).
    QList<ReactionItem> withReactions(const QString &eventId, QList<ReactionItem> reactions) const;
    // The aggregated reactions without mine that were taken back while their redaction is still
    // on its way.
    QList<matrix::Reaction> withoutWithdrawn(QList<matrix::Reaction> reactions) const;

private:
    const matrix::Client &m_client;
    QHash<QString, QJsonObject> m_edits;
    QHash<QString, QStringList> m_reactions;
};

} // namespace quillo::client
