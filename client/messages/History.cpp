/*
 * Loads older events into a room's timeline and tells the callers whether the main timeline grew.
 * A HistoryPager below the client keeps a Page per room, through which calls are joined and
 * retries delayed. Control runs from loadOlderMessages to load, then request, and ends in finish,
 * which answers everyone waiting.
 */
#include "client/messages/History.h"

#include "core/Logging.h"
#include "matrix/Client.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QTimer>

#include <utility>

namespace quillo::client {

namespace {

constexpr qint64 kRetryAfterFailureMs = 3000;

int mainTimelineSize(const matrix::Room &room)
{
    int n = 0;
    for (const matrix::RoomEvent &e : room.timeline().events())
        n += e.threadRootId().isEmpty() ? 1 : 0;
    return n;
}

// Paging state of one client's rooms; a child of the client, so it goes with the account.
class HistoryPager : public QObject
{
public:
    explicit HistoryPager(matrix::Client *client) : QObject(client), m_client(client)
    {
        setObjectName(QStringLiteral("quillo.historyPager"));
    }

    // Finds the pager by object name among the client's direct children. This name and the one set
    // in the constructor must stay the same, or each call would create a new pager and calls would
    // no longer be joined.
    static HistoryPager *of(matrix::Client *client)
    {
        auto *pager = client->findChild<HistoryPager *>(QStringLiteral("quillo.historyPager"), Qt::FindDirectChildrenOnly);
        return pager ? pager : new HistoryPager(client);
    }

    void load(const QString &roomId, int limit, matrix::Callback<bool> done)
    {
        Page &page = m_pages[roomId];
        page.waiting.append(std::move(done));
        // The caller is already in the waiting list and gets the running request's answer; its own
        // limit is not used.
        if (page.running)
            return;
        page.running = true;
        // A failure at 10000 and a call at 11200 leave 10000 + 3000 - 11200 = 1800 ms to wait;
        // failedAt 0 means no failure yet.
        const qint64 wait = page.failedAt ? page.failedAt + kRetryAfterFailureMs - QDateTime::currentMSecsSinceEpoch() : 0;
        if (wait > 0)
            QTimer::singleShot(int(wait), Qt::PreciseTimer, this, [this, roomId, limit] { request(roomId, limit); });
        else
            request(roomId, limit);
    }

private:
    struct Page
    {
        bool running = false;
        qint64 failedAt = 0;
        QList<matrix::Callback<bool>> waiting;
    };

    void request(const QString &roomId, int limit)
    {
        const matrix::Room *room = m_client->room(roomId);
        // Checked again because the room may have changed during the wait.
        if (!room || room->timeline().atStart() || room->timeline().prevBatch().isEmpty())
            return finish(roomId, false);
        const int before = mainTimelineSize(*room);
        m_client->paginateBack(roomId, limit, matrix::Callback<matrix::Result<int>>(this, [this, roomId, before](matrix::Result<int> r) {
            if (!r.ok()) {
                qCWarning(lcChat) << "loadOlderMessages failed:" << r.error->message();
                m_pages[roomId].failedAt = QDateTime::currentMSecsSinceEpoch();
                return finish(roomId, false);
            }
            const matrix::Room *room = m_client->room(roomId);
            finish(roomId, room && mainTimelineSize(*room) > before);
        }));
    }

    void finish(const QString &roomId, bool grew)
    {
        Page &page = m_pages[roomId];
        page.running = false;
        // A callback may call load again for this room, so running is cleared and the list taken
        // out first: the new call then starts its own request. page must not be used once
        // callbacks run, as a new entry in m_pages may move it.
        const QList<matrix::Callback<bool>> waiting = std::exchange(page.waiting, {});
        for (const matrix::Callback<bool> &done : waiting)
            done(grew);
    }

    matrix::Client *m_client;
    QHash<QString, Page> m_pages;
};

} // namespace

void loadOlderMessages(matrix::Client *client, const QString &roomId, int limit, matrix::Callback<bool> done)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room || room->timeline().atStart() || room->timeline().prevBatch().isEmpty()) {
        done(false);
        return;
    }
    HistoryPager::of(client)->load(roomId, limit, std::move(done));
}

} // namespace quillo::client
