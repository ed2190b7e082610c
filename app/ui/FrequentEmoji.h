#pragma once

#include <QObject>
#include <QStringList>

namespace quillo::core {
class LocalStorage;
}

namespace quillo::app {

// The emoji picker's frequently used list, most recent first, at most 24, kept in local
// storage as a JSON array of strings. Unreadable content counts as an empty list.
class FrequentEmoji : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList list READ list NOTIFY listChanged)
public:
    static constexpr int kMax = 24;
    static constexpr auto kKey = "quillo.emojiFrequent";

    explicit FrequentEmoji(core::LocalStorage &storage, QObject *parent = nullptr);

    QStringList list() const;
    // Moves the emoji to the front (dropping an older copy), keeps 24, and stores the list.
    Q_INVOKABLE void use(const QString &emoji);

signals:
    void listChanged();

private:
    core::LocalStorage &m_storage;
};

} // namespace quillo::app
