#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>

namespace quillo::client {

// Bytes of loaded media for the life of the program, each under a local address
// ("image://media/<n>") that the views' image provider serves. Keys are media addresses
// ("enc:" + address for decrypted attachments), so a picture shown in many places is kept once.
// The image provider may read from a loader thread, hence the lock.
class MediaCache {
public:
    struct Item {
        QByteArray bytes;
        QByteArray contentType;
    };

    static constexpr QLatin1StringView kProvider { "media" };

    // The one cache of the program.
    static MediaCache &instance();

    // The local address kept for a key, or "".
    QString addressFor(const QString &key) const;
    // Keeps the bytes and answers their local address (the existing one when the key is known).
    QString store(const QString &key, QByteArray bytes, QByteArray contentType);
    // The bytes behind a local address or behind the provider id part of one ("<n>").
    std::optional<Item> item(const QString &addressOrId) const;
    int size() const;

private:
    mutable QMutex m_lock;
    QHash<QString, QString> m_addresses; // key -> local address
    QHash<QString, Item> m_items; // provider id -> bytes
    quint64 m_next = 1;
};

} // namespace quillo::client
