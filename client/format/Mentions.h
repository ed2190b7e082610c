#pragma once

#include "client/format/Placeholders.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quillo::client {

// "{permalinkBase}/#/": user and conversation links start with it.
QString permalinkPrefix();

// An anchor to the user's permalink reading "@" + label (one leading "@" of the label dropped).
QString userPill(const QString &userId, const QString &label);

// What mentions are matched against, read from the client in one go.
struct MentionScene {
    struct Person {
        QString userId;
        QString name; // display name, else the user id
    };
    struct Conversation {
        QString name; // computed room name
        QString target; // canonical alias, else room id
    };

    QString ownUserId;
    QSet<QString> joined;
    QList<Person> people; // joined members but me, longest name first
    QList<Conversation> conversations; // longest name first
};

// Rewrites converted HTML: user ids and names become pills, conversation names become links.
// Each link is held as a placeholder as soon as it is made so later patterns never reach into it.
class MentionWriter {
public:
    MentionWriter(const QString &html, const MentionScene &scene);

    // Distinct full user ids in the HTML (outside links), first appearance first, mine left out.
    QStringList userIds() const;
    // `labels` maps a user id to its label; ids without one are labelled by themselves.
    void pillUserIds(const QHash<QString, QString> &labels);
    void pillNames();
    void linkConversations();

    // The converter already changed the text.
    void markChanged() { m_changed = true; }
    bool changed() const { return m_changed; }
    const QStringList &mentions() const { return m_mentions; }
    QString html() const { return m_ph.restore(m_html); }

private:
    // Replaces "@name" / "#name" where the boundary rule allows; answers whether anything was.
    template <typename F> bool replaceBounded(const QString &pattern, F &&makeLink);
    void mention(const QString &userId);

    const MentionScene &m_scene;
    Placeholders m_ph;
    QString m_html;
    QStringList m_mentions;
    bool m_changed = false;
};

} // namespace quillo::client
