#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace quillo::state {
class ChatStore;
}

namespace quillo::views {

// The command palette's search: rooms filtered on every keystroke, people and public rooms
// searched 220 ms after the last change (an older answer never replaces a newer one), and the
// loaded messages that match. Results are maps with `type` ("room", "public", "person"),
// `id`, `label`, `sub`, `avatarUrl`, `isDirect`, `isSpace`.
class CommandSearch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *chat READ chat WRITE setChat NOTIFY chatChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY resultsChanged)
    Q_PROPERTY(int highlight READ highlight WRITE setHighlight NOTIFY highlightChanged)
    // How many people/public-room searches have been sent (for tests and diagnostics).
    Q_PROPERTY(int searchesStarted READ searchesStarted NOTIFY resultsChanged)
public:
    static constexpr int kDelayMs = 220;
    static constexpr int kRoomLimit = 10;
    static constexpr int kMessageLimit = 8;

    explicit CommandSearch(QObject *parent = nullptr);

    QObject *chat() const;
    void setChat(QObject *chat);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QVariantList results() const;
    QVariantList messages() const { return m_messages; }
    int highlight() const { return m_highlight; }
    void setHighlight(int index);
    int searchesStarted() const { return m_started; }

    // Down (+1) and Up (-1), wrapping at both ends.
    Q_INVOKABLE void moveHighlight(int delta);
    // The highlighted result, or null when there is none.
    Q_INVOKABLE QVariant highlighted() const;

signals:
    void chatChanged();
    void queryChanged();
    void resultsChanged();
    void highlightChanged();

private:
    void refreshRooms();
    void search();

    QPointer<state::ChatStore> m_chat;
    QString m_query;
    QVariantList m_rooms;
    QVariantList m_public;
    QVariantList m_people;
    QVariantList m_messages;
    int m_highlight = 0;
    quint64 m_ticket = 0;
    int m_started = 0;
    QTimer m_timer;
};

} // namespace quillo::views
