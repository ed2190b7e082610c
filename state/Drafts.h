#pragma once

#include <QHash>
#include <QString>

namespace quillo::core {
class LocalStorage;
}

namespace quillo::state {

// Unsent composer texts per room, one stored object per account ("quillo.drafts:{userId}",
// "anon" before any account is loaded). Storage failures and unreadable JSON count as empty.
class Drafts {
public:
    explicit Drafts(core::LocalStorage &storage)
        : m_storage(storage)
    {
    }

    void load(const QString &userId);
    // Forgets the owner and the loaded texts; the stored ones stay.
    void forget();
    QString owner() const { return m_owner; }

    QString get(const QString &roomId) const { return m_drafts.value(roomId); }
    // A blank text deletes the entry; the whole object is written each time.
    void set(const QString &roomId, const QString &text);

    static QString keyFor(const QString &userId);

private:
    core::LocalStorage &m_storage;
    QString m_owner;
    QHash<QString, QString> m_drafts;
};

} // namespace quillo::state
