#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// One message found by the local search.
struct SearchHit {
    Q_GADGET
    Q_PROPERTY(QString roomId MEMBER roomId)
    Q_PROPERTY(QString roomName MEMBER roomName)
    Q_PROPERTY(QString eventId MEMBER eventId)
    Q_PROPERTY(QString sender MEMBER sender)
    Q_PROPERTY(QString senderName MEMBER senderName)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(QString body MEMBER body)
    Q_PROPERTY(qint64 ts MEMBER ts)
    Q_PROPERTY(bool isDirect MEMBER isDirect)
public:
    QString roomId;
    QString roomName;
    QString eventId;
    QString sender;
    QString senderName;
    QString avatarUrl; // thumbnail address (48)
    QString body;
    qint64 ts = 0;
    bool isDirect = false;
    bool operator==(const SearchHit &) const = default;
};

// Messages whose body contains the query (trimmed, compared in lower case) in what the client
// holds of every joined room's live timeline: no edits, no redacted messages; newest first.
// Works in encrypted rooms too, since it reads decrypted events. Fewer than 2 characters: none.
QList<SearchHit> searchMessages(const matrix::Client *client, const QString &query, int limit = 40);

} // namespace quillo::client

Q_DECLARE_METATYPE(quillo::client::SearchHit)
