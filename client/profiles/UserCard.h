#pragma once

#include "matrix/Async.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// What a profile card shows of a user.
struct UserCard {
    Q_GADGET
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(QString presence MEMBER presence)
    Q_PROPERTY(QString statusMsg MEMBER statusMsg)
    Q_PROPERTY(QVariant lastActiveTs READ lastActiveTsValue)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(bool isMe MEMBER isMe)
    Q_PROPERTY(bool isIgnored MEMBER isIgnored)
    Q_PROPERTY(QString external MEMBER external)
public:
    QString userId;
    QString displayName;
    QString avatarUrl;
    QString presence;
    QString statusMsg;
    std::optional<qint64> lastActiveTs;
    QString role; // "admin", "moderator", "member"; "" outside a room of more than two
    bool isMe = false;
    bool isIgnored = false;
    QString external;

    QVariant lastActiveTsValue() const { return lastActiveTs ? QVariant(*lastActiveTs) : QVariant(); }
};

// The slower facts of a profile card; each absent when it could not be had.
struct UserCardExtras {
    Q_GADGET
    Q_PROPERTY(QVariant verified READ verifiedValue)
    Q_PROPERTY(QVariant sharedRooms READ sharedRoomsValue)
    Q_PROPERTY(QVariant bio READ bioValue)
    Q_PROPERTY(QVariant timezone READ timezoneValue)
public:
    std::optional<bool> verified;
    std::optional<QStringList> sharedRooms;
    std::optional<QString> bio;
    std::optional<QString> timezone;

    QVariant verifiedValue() const { return verified ? QVariant(*verified) : QVariant(); }
    QVariant sharedRoomsValue() const { return sharedRooms ? QVariant(*sharedRooms) : QVariant(); }
    QVariant bioValue() const { return bio ? QVariant(*bio) : QVariant(); }
    QVariant timezoneValue() const { return timezone ? QVariant(*timezone) : QVariant(); }
};

// "admin" at 100 and above, "moderator" at 50 and above, else "member".
QString roleForPowerLevel(int level);

// Null without a client. The remote profile is read only when no name is known locally.
void getUserCard(matrix::Client *client, const QString &userId, const QString &roomId,
    matrix::Callback<std::optional<UserCard>> done);

// Every lookup's failure is ignored; an empty record without a client.
void getUserCardExtras(matrix::Client *client, const QString &userId, matrix::Callback<UserCardExtras> done);

} // namespace quillo::client
