#pragma once

#include "client/rooms/RoomRecords.h"
#include "state/models/KeyedListModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quillo::state {
class ChatStore;
}

namespace quillo::views {

// One row of the sectioned sidebar list: a section header, a room, or one of the small rows
// between them (invitation banner, quick links, dividers, empty notes, links).
struct SidebarRow {
    QString key; // unique in the list
    QString kind; // "spaceInvite", "header", "room", "invite", "sentInvite", "everywhere", "quick",
                  // "discover", "empty", "allDms"
    QString section; // "invites", "fav", "convo", "dm", "discover", "quick"
    client::RoomItem room;
    client::SpaceChildItem child;
    QString text;
    int count = 0;
    bool folded = false;
    bool operator==(const SidebarRow &) const = default;
};

// The sidebar's sections flattened into one list, so one list view draws them all and only
// the visible rows exist. Follows the chat store: lists, active space, sidebar preferences.
class SidebarRows : public state::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *chat READ chat WRITE setChat NOTIFY chatChanged)
    // Inside the simple skin: branchless conversations, no quick links, the home order always.
    Q_PROPERTY(bool simpleChannels READ simpleChannels WRITE setSimpleChannels NOTIFY simpleChannelsChanged)
    // The narrow home list: invitations and quick links live elsewhere (its invitations row and
    // the tab bar), and a space shows only its own conversations and what can be joined.
    Q_PROPERTY(bool narrow READ narrow WRITE setNarrow NOTIFY narrowChanged)
    // Whether spaces exist: the conversations header reads "Ungrouped" at home then.
    Q_PROPERTY(bool anySpaces READ anySpaces NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        KindRole,
        SectionRole,
        RoomRole,
        ChildRole,
        TextRole,
        CountRole,
        FoldedRole,
    };
    Q_ENUM(Role)

    static constexpr int kSpaceDmLimit = 5;

    explicit SidebarRows(QObject *parent = nullptr);

    QObject *chat() const;
    void setChat(QObject *chat);
    bool simpleChannels() const { return m_simple; }
    void setSimpleChannels(bool on);
    bool narrow() const { return m_narrow; }
    void setNarrow(bool on);
    bool anySpaces() const { return m_anySpaces; }

    int count() const override { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<SidebarRow> &rows() const { return m_rows; }
    // Builds the rows again from the store (also called on every store change).
    Q_INVOKABLE void rebuild();

signals:
    void chatChanged();
    void simpleChannelsChanged();
    void narrowChanged();

private:
    QList<SidebarRow> build() const;

    QPointer<state::ChatStore> m_chat;
    bool m_simple = false;
    bool m_narrow = false;
    bool m_anySpaces = false;
    QList<SidebarRow> m_rows;
};

} // namespace quillo::views
