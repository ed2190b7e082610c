#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Typed contents of the event types the engine reads. Each reader takes untrusted JSON: a missing
// or wrongly typed field is absent, never an error.
namespace quillo::matrix {

struct Mentions
{
    QStringList userIds;
    bool room = false;
};

struct MessageContent
{
    QString msgtype;
    QString body;
    QString format;
    QString formattedBody;
    QString url;                      // mxc:// of an unencrypted attachment
    QJsonObject file;                 // encrypted attachment
    QJsonObject info;
    std::optional<Mentions> mentions; // absent when the sender did not say
    QJsonObject newContent;           // "m.new_content" of an edit

    static MessageContent fromJson(const QJsonObject &content);
};

struct MemberContent
{
    QString membership;      // "join", "invite", "leave", "ban", "knock"
    QString displayName;
    QString avatarUrl;
    bool isDirect = false;
    QString reason;

    static MemberContent fromJson(const QJsonObject &content);
};

struct RoomSummary
{
    std::optional<QStringList> heroes;
    std::optional<int> joinedCount;
    std::optional<int> invitedCount;
};

struct UnreadCounts
{
    int notificationCount = 0;
    int highlightCount = 0;
    bool operator==(const UnreadCounts &) const = default;
};

} // namespace quillo::matrix
