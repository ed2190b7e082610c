/*
 * Keeps unsent texts in memory for one owner at a time and mirrors them to local storage as a JSON
 * object from room id to text. `load` picks the owner, whose key each later `set` writes to, so it
 * has to run before texts are set for an account.
 */
#include "state/Drafts.h"

#include "core/LocalStorage.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillo::state {

QString Drafts::keyFor(const QString &userId)
{
    return QStringLiteral("quillo.drafts:") + (userId.isEmpty() ? QStringLiteral("anon") : userId);
}

void Drafts::load(const QString &userId)
{
    m_owner = userId;
    m_drafts.clear();
    const QJsonObject stored = QJsonDocument::fromJson(m_storage.getItem(keyFor(userId)).toUtf8()).object();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // Values that are not strings are skipped, and the next `set` drops them from storage too,
        // as it writes only `m_drafts`.
        if (it.value().isString())
            m_drafts.insert(it.key(), it.value().toString());
    }
}

void Drafts::forget()
{
    m_owner.clear();
    m_drafts.clear();
}

void Drafts::set(const QString &roomId, const QString &text)
{
    if (roomId.isEmpty())
        return;
    if (text.trimmed().isEmpty())
        m_drafts.remove(roomId);
    else
        m_drafts.insert(roomId, text);
    QJsonObject object;
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it)
        object.insert(it.key(), it.value());
    m_storage.setItem(
        keyFor(m_owner), QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

} // namespace quillo::state
