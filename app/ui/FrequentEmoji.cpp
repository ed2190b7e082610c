/*
 * Keeps the recent emoji list entirely in local storage: list() parses it afresh on each call, and
 * use() rewrites it whole.
 */
#include "app/ui/FrequentEmoji.h"

#include "core/LocalStorage.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quillo::app {

FrequentEmoji::FrequentEmoji(core::LocalStorage &storage, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
{
    // use() emits nothing itself; listChanged follows from the storage's change signal for this
    // key.
    connect(&m_storage, &core::LocalStorage::changed, this, [this](const QString &key) {
        if (key == QLatin1String(kKey))
            emit listChanged();
    });
}

QStringList FrequentEmoji::list() const
{
    // Text that fails to parse gives a null document, whose array is empty.
    const QJsonDocument doc = QJsonDocument::fromJson(m_storage.getItem(QLatin1String(kKey)).toUtf8());
    QStringList out;
    for (const QJsonValue &v : doc.array()) {
        if (v.isString() && !v.toString().isEmpty() && !out.contains(v.toString()) && out.size() < kMax)
            out.append(v.toString());
    }
    return out;
}

void FrequentEmoji::use(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    QStringList next = list();
    // Removing before prepending keeps a repeated emoji from taking two places or pushing out
    // another entry.
    next.removeAll(emoji);
    next.prepend(emoji);
    while (next.size() > kMax)
        next.removeLast();
    m_storage.setItem(QLatin1String(kKey),
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(next)).toJson(QJsonDocument::Compact)));
}

} // namespace quillo::app
