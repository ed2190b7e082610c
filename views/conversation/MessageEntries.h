#pragma once

#include "client/messages/MessageRecords.h"
#include "state/models/KeyedListModel.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillo::state {
class ChatStore;
}

namespace quillo::views {

// One row of the message list: a day divider ("d-" + date), a run of locked messages ("lock-" +
// the first one's id), the new-messages marker ("newline"), or a message (its id).
struct MessageEntry {
    QString key;
    QString kind; // "day", "locked", "newline", "message"
    QString label; // the day's label
    int count = 0; // locked messages in the run
    bool permanent = false;
    bool showHeader = false;
    client::MessageItem message;
    bool operator==(const MessageEntry &) const = default;
};

// The entries of a message list, oldest first: day dividers, grouping of one sender's
// consecutive messages (a header at most every five minutes), runs of locked messages, and the
// marker before `newMarkerId` (never in a thread). `now` decides "Today" and "Yesterday".
QList<MessageEntry> buildEntries(const QList<client::MessageItem> &messages, const QString &newMarkerId,
    bool inThread, const QDateTime &now);
// "Today", "Yesterday", or the weekday, month and day written out.
QString dayLabel(const QDate &day, const QDate &today);
// Rich text of a message cut around its code blocks: {code, html, lines} parts in order, so that
// long blocks can fold; empty when it has no code block.
QVariantList htmlSegments(const QString &html);
// "", or the size in B, KB, MB or GB (one decimal below 10 above bytes).
QString fileSizeText(qint64 bytes);

// The open room's messages as list entries, following the chat store row by row: a new message
// inserts one row, an edit or reaction changes one, older history inserts at the top.
class MessageEntries : public state::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *chat READ chat WRITE setChat NOTIFY chatChanged)
    Q_PROPERTY(bool inThread READ inThread WRITE setInThread NOTIFY inThreadChanged)
    // Whether the open room's list holds only join notices (or nothing): the welcome block shows.
    Q_PROPERTY(bool onlyNotices READ onlyNotices NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        KindRole,
        LabelRole,
        CountRole,
        PermanentRole,
        ShowHeaderRole,
        MessageRole, // the MessageItem
        HtmlRole, // the body (or caption) as sanitised rich text
        SizeTextRole, // the attachment's size as text
        PreviewUrlsRole, // the web addresses of the plain body to preview (at most two)
        SegmentsRole, // the rich text in parts around its code blocks (see htmlSegments)
    };
    Q_ENUM(Role)

    explicit MessageEntries(QObject *parent = nullptr);

    QObject *chat() const;
    void setChat(QObject *chat);
    bool inThread() const { return m_inThread; }
    void setInThread(bool on);
    bool onlyNotices() const;

    int count() const override { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<MessageEntry> &rows() const { return m_rows; }

    // The row of a message (or of the run holding it), or -1.
    Q_INVOKABLE int rowOf(const QString &messageId) const;
    Q_INVOKABLE int rowOfKey(const QString &key) const;
    Q_INVOKABLE QString keyAt(int row) const;
    Q_INVOKABLE void rebuild();
    // Follows a new list of messages: a page of older history lands as rows inserted at the top
    // (only the new entries are built); any other change goes row by row through the keys.
    void setMessages(
        const QList<client::MessageItem> &messages, const QString &newMarkerId, const QDateTime &now);

signals:
    void chatChanged();
    void inThreadChanged();
    // Messages came in after the one that was last: how many from others (not join notices),
    // and whether one of them is mine.
    void tailAdded(int others, bool mine);

private:
    QString htmlFor(const client::MessageItem &m) const;
    bool prependOlder(
        const QList<client::MessageItem> &messages, const QString &newMarkerId, const QDateTime &now);

    QPointer<state::ChatStore> m_chat;
    bool m_inThread = false;
    QList<MessageEntry> m_rows;
    QString m_lastId; // the last message at the previous rebuild
    // What the rows were built from (the list is shared, not copied).
    QList<client::MessageItem> m_built;
    QString m_builtMarker;
    QDate m_builtToday;
    // Sanitising is the costly part of a row; keyed by the source so edits miss it.
    mutable QHash<QString, QString> m_htmlCache;
};

} // namespace quillo::views
