#pragma once

#include "matrix/events/RoomEvent.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

namespace quillo::matrix {

struct Reaction
{
    QString key;
    QStringList senders;   // each sender once, in order of arrival
    QStringList eventIds;  // the annotation events, same order
};

struct ThreadSummary
{
    QString rootId;
    int replyCount = 0;
    QString latestEventId;
    qint64 latestTs = 0;
    QString latestSender;
    bool participated = false; // the own user wrote the root or a reply
    bool participatedBeforeLive = false; // as the server's bundle said, before live replies
};

// Aggregation of a room's relations: edits (only those by the original sender count), reactions,
// threads (server bundles plus live replies), and removal of what redactions hit.
class Relations
{
public:
    // Registers an event that relates to another one (and server bundles in its unsigned data).
    void add(const RoomEvent &event, const QString &ownUserId);
    // A redaction removed this event; forget whatever it contributed. Answers the event it
    // related to, if any, so the caller can refresh it.
    QString remove(const QString &eventId);

    // The newest valid edit of `original`, if any.
    std::optional<RoomEvent> latestEdit(const RoomEvent &original) const;
    QList<Reaction> reactions(const QString &eventId) const;
    std::optional<ThreadSummary> thread(const QString &rootId) const;
    QList<ThreadSummary> threads() const;
    void markParticipated(const QString &rootId);

private:
    struct Annotation
    {
        QString eventId;
        QString sender;
        QString key;
    };
    struct Thread
    {
        int bundledCount = 0;
        qint64 bundledLatestTs = 0;
        QString bundledLatestId;
        QString bundledLatestSender;
        QHash<QString, RoomEvent> liveReplies; // id -> reply
        bool participated = false;
        bool bundleParticipated = false;
    };

    void addBundles(const RoomEvent &event, const QString &ownUserId);

    QHash<QString, QList<RoomEvent>> m_edits;         // target -> edits
    QHash<QString, QList<Annotation>> m_annotations;  // target -> annotations
    QHash<QString, Thread> m_threads;                 // root -> thread
    QHash<QString, QString> m_targetOf;               // relating event -> target
};

} // namespace quillo::matrix
