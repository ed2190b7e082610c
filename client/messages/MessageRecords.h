#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

// The records of the message list. Absent strings are empty; absent numbers and records are
// std::optional here and null in QML.
namespace quillo::client {

// A file, picture, video or sound attached to a message.
struct AttachmentInfo
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString caption MEMBER caption)
    Q_PROPERTY(QString mimetype MEMBER mimetype)
    Q_PROPERTY(QVariant size READ sizeValue)
    Q_PROPERTY(QVariant width READ widthValue)
    Q_PROPERTY(QVariant height READ heightValue)
    Q_PROPERTY(bool isImage MEMBER isImage)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString thumbUrl MEMBER thumbUrl)
    Q_PROPERTY(QJsonObject encrypted MEMBER encrypted)
public:
    QString name;
    QString caption;
    QString mimetype;
    std::optional<qint64> size;
    std::optional<int> width;
    std::optional<int> height;
    bool isImage = false;
    QString url;
    QString thumbUrl;
    // The content's `file` object (key, iv, hashes, v, url) of an encrypted file; empty otherwise.
    QJsonObject encrypted;

    QVariant sizeValue() const { return size ? QVariant(*size) : QVariant(); }
    QVariant widthValue() const { return width ? QVariant(*width) : QVariant(); }
    QVariant heightValue() const { return height ? QVariant(*height) : QVariant(); }
    bool operator==(const AttachmentInfo &) const = default;
};

// One reaction key under a message.
struct ReactionItem
{
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(bool mine MEMBER mine)
public:
    QString key;
    int count = 0;
    bool mine = false;
    bool operator==(const ReactionItem &) const = default;
};

// The message a reply answers, with a short excerpt of it.
struct ReplyRef
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString senderName MEMBER senderName)
    Q_PROPERTY(QString body MEMBER body)
public:
    QString id;
    QString senderName;
    QString body;
    bool operator==(const ReplyRef &) const = default;
};

// Replies under a thread root: how many, and when the last one came.
struct ThreadSummaryInfo
{
    Q_GADGET
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(qint64 latestTs MEMBER latestTs)
public:
    int count = 0;
    qint64 latestTs = 0;
    bool operator==(const ThreadSummaryInfo &) const = default;
};

// A game started by a message; the game id is the start message's event id.
struct GameRecord
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString challenger MEMBER challenger)
    Q_PROPERTY(QString opponent MEMBER opponent)
    Q_PROPERTY(QString challengerColor MEMBER challengerColor)
public:
    QString id;
    QString kind;            // "chess" or "battleship"
    QString challenger;
    QString opponent;
    QString challengerColor; // "white" or "black"
    bool operator==(const GameRecord &) const = default;
};

// One shown timeline entry: a message, a message that is not decrypted (`encrypted` with
// `locked`/"Decrypting…"), or a join notice (`system`).
struct MessageItem
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString sender MEMBER sender)
    Q_PROPERTY(QString senderName MEMBER senderName)
    Q_PROPERTY(QString body MEMBER body)
    Q_PROPERTY(QString formattedBody MEMBER formattedBody)
    Q_PROPERTY(qint64 ts MEMBER ts)
    Q_PROPERTY(bool isMe MEMBER isMe)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(bool mentionsMe MEMBER mentionsMe)
    Q_PROPERTY(QVariant attachment READ attachmentValue)
    Q_PROPERTY(QVariantList reactions READ reactionsValue)
    Q_PROPERTY(bool edited MEMBER edited)
    Q_PROPERTY(bool encrypted MEMBER encrypted)
    Q_PROPERTY(QString senderWarning MEMBER senderWarning)
    Q_PROPERTY(QVariant replyTo READ replyToValue)
    Q_PROPERTY(QVariant threadSummary READ threadSummaryValue)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QVariant game READ gameValue)
    Q_PROPERTY(bool locked MEMBER locked)
    Q_PROPERTY(bool lockedPermanent MEMBER lockedPermanent)
    Q_PROPERTY(bool system MEMBER system)
public:
    QString id;
    QString sender;
    QString senderName;
    QString body;
    QString formattedBody;   // HTML, only for org.matrix.custom.html
    qint64 ts = 0;
    bool isMe = false;
    QString avatarUrl;
    bool mentionsMe = false;
    std::optional<AttachmentInfo> attachment;
    QList<ReactionItem> reactions;
    bool edited = false;
    bool encrypted = false;
    QString senderWarning;   // a decrypted message whose sender is not fully vouched for
    std::optional<ReplyRef> replyTo;
    std::optional<ThreadSummaryInfo> threadSummary;
    QString status;          // "sending", "failed" or "" for a local echo's state
    std::optional<GameRecord> game;
    bool locked = false;
    bool lockedPermanent = false;
    bool system = false;     // a join notice

    QVariant attachmentValue() const { return attachment ? QVariant::fromValue(*attachment) : QVariant(); }
    QVariantList reactionsValue() const
    {
        QVariantList list;
        list.reserve(reactions.size());
        for (const ReactionItem &r : reactions)
            list.append(QVariant::fromValue(r));
        return list;
    }
    QVariant replyToValue() const { return replyTo ? QVariant::fromValue(*replyTo) : QVariant(); }
    QVariant threadSummaryValue() const
    {
        return threadSummary ? QVariant::fromValue(*threadSummary) : QVariant();
    }
    QVariant gameValue() const { return game ? QVariant::fromValue(*game) : QVariant(); }
    bool operator==(const MessageItem &) const = default;
};

} // namespace quillo::client
