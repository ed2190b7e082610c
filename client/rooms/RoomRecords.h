/*
 * Plain value records that carry room and space data to QML. Each struct exposes its fields as
 * gadget properties and compares by value, so two snapshots can be checked for changes with ==.
 * They hold no logic beyond turning optional numbers into QVariant, and the metatype declarations
 * at the end let QVariant carry them.
 */
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The records of the room and space lists and dialogs. Absent strings are empty; absent numbers
// are std::optional here and null in QML.
namespace quillo::client {

// One entry of the room list.
struct RoomItem
{
    // A gadget has properties but no signals, so QML is not told when a field changes; an updated
    // record has to be handed over anew. A field without a Q_PROPERTY line stays invisible to QML.
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool isDirect MEMBER isDirect)
    Q_PROPERTY(qint64 lastTs MEMBER lastTs)
    Q_PROPERTY(int unread MEMBER unread)
    Q_PROPERTY(int mentionHighlight MEMBER mentionHighlight)
    Q_PROPERTY(QString topic MEMBER topic)
    Q_PROPERTY(int memberCount MEMBER memberCount)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(bool pendingInvite MEMBER pendingInvite)
    Q_PROPERTY(bool isEncrypted MEMBER isEncrypted)
    Q_PROPERTY(bool isFavourite MEMBER isFavourite)
    Q_PROPERTY(bool canAddToSpace MEMBER canAddToSpace)
    Q_PROPERTY(QString dmUserId MEMBER dmUserId)
    Q_PROPERTY(QString external MEMBER external)
    Q_PROPERTY(QString preview MEMBER preview)
    Q_PROPERTY(QVariant retentionMs READ retentionValue)
    Q_PROPERTY(bool dmPartnerPending MEMBER dmPartnerPending)
    Q_PROPERTY(QString parentSpaceId MEMBER parentSpaceId)
public:
    // Q_GADGET leaves the access level private, so the "public:" above is needed even in a struct.
    QString id;
    QString name;
    bool isDirect = false;
    qint64 lastTs = 0;
    int unread = 0;
    int mentionHighlight = 0;
    QString topic;
    int memberCount = 0;
    QString avatarUrl;
    bool pendingInvite = false;
    bool isEncrypted = false;
    bool isFavourite = false;
    bool canAddToSpace = false;
    QString dmUserId;
    QString external;
    QString preview;
    // Exposed through retentionValue() instead of MEMBER, because QML cannot read a std::optional
    // directly.
    std::optional<qint64> retentionMs;
    bool dmPartnerPending = false;
    QString parentSpaceId;

    // An invalid QVariant stands for "not set", so a value of 0 stays distinct from no value.
    QVariant retentionValue() const { return retentionMs ? QVariant(*retentionMs) : QVariant(); }
    // The defaulted comparison covers each field, so a newly added one takes part without a change
    // here.
    bool operator==(const RoomItem &) const = default;
};

// One entry of the space list.
struct SpaceItem
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(QStringList childRoomIds MEMBER childRoomIds)
    Q_PROPERTY(bool canManage MEMBER canManage)
    Q_PROPERTY(bool pendingInvite MEMBER pendingInvite)
    Q_PROPERTY(bool isPublic MEMBER isPublic)
    Q_PROPERTY(QString topic MEMBER topic)
    Q_PROPERTY(QVariant memberCount READ memberCountValue)
public:
    QString id;
    QString name;
    QString avatarUrl;
    // Order matters to ==: the same ids in another order make the record unequal.
    QStringList childRoomIds;
    bool canManage = false;
    bool pendingInvite = false;
    bool isPublic = false;
    QString topic;
    // Unset means the count is not known, which differs from 0; the other records use a plain int
    // and cannot tell the two apart.
    std::optional<int> memberCount;

    QVariant memberCountValue() const { return memberCount ? QVariant(*memberCount) : QVariant(); }
    bool operator==(const SpaceItem &) const = default;
};

// One room of a space's hierarchy.
struct SpaceChildItem
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString topic MEMBER topic)
    Q_PROPERTY(int memberCount MEMBER memberCount)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(bool joined MEMBER joined)
    Q_PROPERTY(bool isSpace MEMBER isSpace)
    Q_PROPERTY(bool suggested MEMBER suggested)
public:
    QString id;
    // spaceChildrenFrom falls back to the canonical alias and then to the room id, so its items
    // have a name to show.
    QString name;
    QString topic;
    int memberCount = 0;
    QString avatarUrl;
    // Taken from the client's own view of the room, not from the server's hierarchy answer.
    bool joined = false;
    bool isSpace = false;
    // Set from the parent space's child events, not from the child room's own entry.
    bool suggested = false;
    bool operator==(const SpaceChildItem &) const = default;
};

// What a space link shows before joining.
struct SpaceMetaInfo
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int memberCount MEMBER memberCount)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(int childCount MEMBER childCount)
public:
    QString id;
    // Not empty in records from spaceMetaFrom, which gives no record at all for a space without a
    // name.
    QString name;
    int memberCount = 0;
    QString avatarUrl;
    // Counts the entries of the hierarchy answer other than the space itself.
    int childCount = 0;
    bool operator==(const SpaceMetaInfo &) const = default;
};

// One entry of the public room directory.
struct PublicRoomItem
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString topic MEMBER topic)
    Q_PROPERTY(int memberCount MEMBER memberCount)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(QString alias MEMBER alias)
    Q_PROPERTY(bool joined MEMBER joined)
    Q_PROPERTY(bool isSpace MEMBER isSpace)
public:
    QString id;
    QString name;
    QString topic;
    int memberCount = 0;
    QString avatarUrl;
    QString alias;
    bool joined = false;
    bool isSpace = false;
    bool operator==(const PublicRoomItem &) const = default;
};

// A room seen from outside, by its summary.
struct RoomPreviewInfo
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString topic MEMBER topic)
    Q_PROPERTY(int memberCount MEMBER memberCount)
public:
    QString id;
    QString name;
    QString topic;
    int memberCount = 0;
    bool operator==(const RoomPreviewInfo &) const = default;
};

} // namespace quillo::client

// The macro specialises a Qt template, so it has to stand outside the namespace and use full type
// names. A new record that travels in a QVariant belongs in this list too.
Q_DECLARE_METATYPE(quillo::client::RoomItem)
Q_DECLARE_METATYPE(quillo::client::SpaceItem)
Q_DECLARE_METATYPE(quillo::client::SpaceChildItem)
Q_DECLARE_METATYPE(quillo::client::SpaceMetaInfo)
Q_DECLARE_METATYPE(quillo::client::PublicRoomItem)
Q_DECLARE_METATYPE(quillo::client::RoomPreviewInfo)
