/*
 * Adds a room to the m.direct account data, which maps user ids to lists of rooms. The new content
 * is computed from the client's current copy, and if nothing changes the caller is answered at
 * once. Otherwise a self-deleting object writes it, tries again after failures, and then holds the
 * answer until the client's own copy shows the room or a time limit passes.
 */
#include "client/rooms/DirectUpdate.h"

#include "core/Logging.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

#include <QJsonArray>
#include <QTimer>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

constexpr int kAttempts = 5;

bool listsRoom(const QJsonObject &direct, const QString &userId, const QString &roomId)
{
    const QJsonValue list = direct.value(userId);
    return list.isArray() && json::strings(list.toArray()).contains(roomId);
}

// One update: the write with its retries, then the wait for the sync echo. Lives as a child of
// the client so that it goes away with it.
class DirectUpdate : public QObject
{
public:
    DirectUpdate(matrix::Client &client, QString userId, QString roomId, QJsonObject content,
                 matrix::Callback<matrix::VoidResult> done)
        : QObject(&client), m_client(client), m_userId(std::move(userId)), m_roomId(std::move(roomId)),
          m_content(std::move(content)), m_done(std::move(done))
    {
    }

    void write()
    {
        // Counted before sending, so the first write is attempt 1. When the fifth fails, 5 < 5 is
        // false and the error is passed on, after four pauses.
        ++m_attempt;
        matrix::api::putAccountData(m_client.http(), m_client.userId(), u"m.direct"_s, m_content,
                                    matrix::Callback<matrix::Result<QJsonObject>>(this, [this](matrix::Result<QJsonObject> r) {
                                        written(r);
                                    }));
    }

private:
    void written(const matrix::Result<QJsonObject> &r)
    {
        if (!r.ok()) {
            // A cancelled request is not tried again. The timer is bound to this object, so it
            // does not fire once the object is destroyed.
            if (m_attempt < kAttempts && !r.error->isCancelled()) {
                QTimer::singleShot(directUpdateTiming().retryDelayMs, this, [this] { write(); });
                return;
            }
            finish(matrix::VoidResult::failure(*r.error));
            return;
        }
        // Sync may have delivered the new content before the write's own response arrived; no
        // further signal need come then, so the copy is checked before waiting.
        if (listsRoom(m_client.accountData(u"m.direct"_s), m_userId, m_roomId)) {
            finish({});
            return;
        }
        connect(&m_client, &matrix::Client::accountDataChanged, this, [this](const QString &type) {
            // The signal also comes for other types and for other changes to m.direct, so the room
            // itself is looked for.
            if (type == "m.direct"_L1 && listsRoom(m_client.accountData(type), m_userId, m_roomId))
                finish({});
        });
        // The write went through; a sync that never echoes it must not hold the caller forever.
        QTimer::singleShot(directUpdateTiming().syncWaitMs, this, [this] { finish({}); });
    }

    void finish(matrix::VoidResult result)
    {
        // The echo and the time limit can both arrive before deleteLater takes effect; the flag
        // makes sure that the callback runs once.
        if (m_finished)
            return;
        m_finished = true;
        if (!result.ok())
            qCWarning(lcChat) << "m.direct update failed:" << result.error->message();
        m_done(std::move(result));
        deleteLater();
    }

    matrix::Client &m_client;
    QString m_userId;
    QString m_roomId;
    QJsonObject m_content;
    matrix::Callback<matrix::VoidResult> m_done;
    int m_attempt = 0;
    bool m_finished = false;
};

} // namespace

DirectUpdateTiming &directUpdateTiming()
{
    // One shared instance, returned by reference so that it can be changed. The delays are read
    // when each timer is set, so a change applies to timers started afterwards.
    static DirectUpdateTiming timing;
    return timing;
}

QJsonObject directWithRoom(const QJsonObject &direct, const QString &userId, const QString &roomId)
{
    QJsonObject out = direct;
    const QJsonValue current = direct.value(userId);
    // An entry that is not an array is replaced by a fresh list. With ["!a"] stored, adding "!b"
    // gives ["!a", "!b"], and adding "!a" returns the content as it was.
    QJsonArray list = current.isArray() ? current.toArray() : QJsonArray();
    for (const QJsonValue &v : std::as_const(list))
        if (v.toString() == roomId)
            return out;
    list.append(roomId);
    out.insert(userId, list);
    return out;
}

void addToDirect(matrix::Client &client, const QString &userId, const QString &roomId,
                 matrix::Callback<matrix::VoidResult> done)
{
    // The write replaces the whole m.direct content, so it has to start from the current one to
    // keep the other users' entries.
    const QJsonObject current = client.accountData(u"m.direct"_s);
    const QJsonObject next = directWithRoom(current, userId, roomId);
    if (next == current) {
        done({});
        return;
    }
    (new DirectUpdate(client, userId, roomId, next, std::move(done)))->write();
}

} // namespace quillo::client
