#pragma once

#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <optional>

namespace quillo::client {

struct AccountBadge {
    int total = 0;
    int mentions = 0;
    bool needsReauth = false; // the account must sign in again

    bool operator==(const AccountBadge &) const = default;
};

// The unread counts of the signed-in accounts that are not active, by user id. Views read
// `entries` (user id -> {total, mentions, needsReauth}) and re-read when it changes.
class AccountBadges : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap entries READ entries NOTIFY changed)
public:
    explicit AccountBadges(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    std::optional<AccountBadge> badge(const QString &userId) const;
    void set(const QString &userId, const AccountBadge &badge);
    void remove(const QString &userId);
    QVariantMap entries() const;

    // What an account row shows: {text, mention, needsReauth}, or null when there is nothing
    // to show ("sign in" for an account that must sign in again, else the total above 0,
    // "99+" above 99).
    Q_INVOKABLE QVariant rowBadge(const QString &userId) const;

signals:
    void changed();

private:
    QHash<QString, AccountBadge> m_badges;
};

// "99+" above 99.
QString countLabel(int count);

} // namespace quillo::client
