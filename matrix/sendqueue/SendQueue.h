#pragma once

#include "matrix/EncryptionSeam.h"
#include "matrix/http/HttpClient.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

namespace quillo::matrix {

class SyncStore;

// A message on its way out, shown in the timeline until the server's copy arrives.
struct LocalEcho
{
    QString txnId;
    QString roomId;
    QString type;
    QJsonObject content;
    QString status;       // "encrypting", "queued", "sending", "sent", "not_sent", "cancelled"
    QString eventId;      // once the server accepted it
    QString error;        // why it is "not_sent"
    qint64 createdTs = 0;
    std::optional<MatrixError> failure; // the error behind "not_sent", for the caller
};

// Per-room outgoing queue with local echo. Each message keeps its transaction id for life, so a
// retry (by the user, after a failure, or after a restart) can never store it twice on the
// server. Waiting messages are kept in the sync cache and resent after a restart.
class SendQueue : public QObject
{
    Q_OBJECT
public:
    SendQueue(HttpClient &http, SyncStore *store, QObject *parent = nullptr);

    // `roomIsEncrypted` answers nothing for a room whose state is not known yet: its messages
    // wait until roomKnown() is called for it.
    void setEncryption(EncryptionSeam *seam, std::function<std::optional<bool>(const QString &roomId)> roomIsEncrypted);
    void roomKnown(const QString &roomId) { pump(roomId); }
    void setAutoRetry(int tries, int firstDelayMs) { m_autoRetries = tries; m_retryDelayMs = firstDelayMs; }
    // Event types that go out unencrypted also in encrypted rooms (reactions by default).
    void setClearTypes(const QSet<QString> &types) { m_clearTypes = types; }

    // Queues an event; answers its transaction id.
    QString enqueue(const QString &roomId, const QString &type, const QJsonObject &content);
    // Sends a "not_sent" message again with the same transaction id.
    bool retry(const QString &txnId);
    // Drops a message that has not reached the server.
    bool cancel(const QString &txnId);
    // The server's copy arrived through sync: the echo has done its job.
    void remoteEcho(const QString &roomId, const QString &txnId, const QString &eventId);
    // Reloads waiting messages from the cache and sends them.
    void restore();
    // Stops sending (client stopped); waiting messages stay in the cache.
    void stop();

    QList<LocalEcho> echoes(const QString &roomId) const;
    const LocalEcho *find(const QString &txnId) const;

    static QString newTxnId();

signals:
    void echoChanged(const QString &roomId, const QString &txnId);

private:
    void pump(const QString &roomId);
    void encryptThenSend(const QString &txnId);
    void put(const QString &txnId, const QString &type, const QJsonObject &content);
    void onPut(const QString &txnId, const HttpResponse &r);
    void setStatus(LocalEcho &echo, const QString &status, const QString &error = {});
    LocalEcho *get(const QString &txnId);
    bool busy(const QString &roomId) const;

    HttpClient &m_http;
    SyncStore *m_store;
    QPointer<EncryptionSeam> m_seam;
    std::function<std::optional<bool>(const QString &)> m_roomIsEncrypted;
    QList<LocalEcho> m_echoes; // in order of creation
    QHash<QString, int> m_tries;
    QSet<QString> m_backingOff;
    int m_autoRetries = 3;
    int m_retryDelayMs = 2000;
    bool m_stopped = false;
    QSet<QString> m_clearTypes{QStringLiteral("m.reaction")};
};

} // namespace quillo::matrix
