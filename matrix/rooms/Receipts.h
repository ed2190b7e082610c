#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillo::matrix {

struct Receipt
{
    QString eventId;
    qint64 ts = 0;
};

// Read receipts of a room by type ("m.read", "m.read.private"), thread ("" unthreaded, "main",
// or a thread root id) and user.
class Receipts
{
public:
    // Reads an "m.receipt" content; answers whether anything changed.
    bool apply(const QJsonObject &content);
    void set(const QString &type, const QString &thread, const QString &userId, const Receipt &r);
    // A receipt of our own recorded before the server has it; kept apart from the real ones
    // until the server reports the same event.
    void assume(const QString &type, const QString &thread, const QString &userId, const Receipt &r);
    std::optional<Receipt> assumed(const QString &userId, const QString &type, const QString &thread = {}) const;
    std::optional<Receipt> get(const QString &userId, const QString &type = QStringLiteral("m.read"),
                               const QString &thread = {}) const;
    // The user's newest receipt of any type and thread for the main timeline ("" or "main"),
    // counting assumed ones unless told not to.
    std::optional<Receipt> latestMain(const QString &userId, bool withAssumed = true) const;
    // Users with a public receipt on this event.
    QStringList readersOf(const QString &eventId) const;

    struct Entry
    {
        QString type, thread, userId;
        Receipt receipt;
    };
    QList<Entry> all() const;

private:
    static QString key(const QString &type, const QString &thread, const QString &userId);
    QHash<QString, Receipt> m_receipts;
    QHash<QString, Receipt> m_assumed;
};

} // namespace quillo::matrix
