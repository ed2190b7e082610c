/*
 * Finds rooms that the server counts as unread although they are read here, and sends a receipt
 * for each to clear the count. A run makes one small sync request, collects the rooms with a
 * notification count in the order the server wrote them, and then handles them one at a time with
 * a pause after each receipt. That order matters because a run stops at a fixed number of rooms.
 * The run object owns itself: it deletes itself when it answers, or goes with its parent client.
 */
#include "client/messages/StuckUnread.h"

#include "client/messages/ReadMarkers.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

namespace quillo::client {

using namespace Qt::StringLiterals;

QString stuckUnreadFilter()
{
    // One timeline event per room is enough, and an empty types list matches nothing, which keeps
    // state, typing, presence and account data out of the answer.
    return uR"({"room":{"timeline":{"limit":1},"state":{"types":[]},"ephemeral":{"types":[]}},"presence":{"types":[]},"account_data":{"types":[]}})"_s;
}

namespace {

// Reads the keys of one nested object of a JSON text in their written order, which a parsed
// QJsonObject does not keep.
class KeyOrder {
public:
    // Keeps only a reference, so the text must outlive this object.
    explicit KeyOrder(const QByteArray &text)
        : m_s(text)
    {
    }

    // Steps into each key of the path, then collects the keys of the object reached. The read
    // position only moves forward, so an instance serves one call. Text that breaks off or does
    // not fit gives an empty list, not the keys read so far.
    QStringList keysAt(const QStringList &path)
    {
        for (const QString &step : path)
            if (!enter(step))
                return {};
        QStringList keys;
        if (!open('{'))
            return {};
        while (true) {
            space();
            if (peek() == '}')
                return keys;
            QString key;
            if (!string(&key) || !colon() || !skipValue())
                return {};
            keys.append(key);
            space();
            if (peek() == ',')
                ++m_i;
        }
    }

private:
    char peek() const { return m_i < m_s.size() ? m_s.at(m_i) : '\0'; }
    void space()
    {
        while (m_i < m_s.size()
            && (m_s.at(m_i) == ' ' || m_s.at(m_i) == '\n' || m_s.at(m_i) == '\r' || m_s.at(m_i) == '\t'))
            ++m_i;
    }
    bool open(char c)
    {
        space();
        if (peek() != c)
            return false;
        ++m_i;
        return true;
    }
    bool colon() { return open(':'); }
    bool string(QString *out)
    {
        space();
        if (peek() != '"')
            return false;
        const qsizetype start = m_i++;
        while (m_i < m_s.size()) {
            const char c = m_s.at(m_i);
            // Skips the escaped character too, so that \" does not end the string. A backslash at
            // the very end moves the index past the text, which the bounds checks here and in
            // peek() allow for.
            if (c == '\\') {
                m_i += 2;
            } else if (c == '"') {
                ++m_i;
                if (out) {
                    // The raw slice still holds its quotes and escapes; wrapped in brackets it is
                    // a JSON document that Qt can decode.
                    const QJsonDocument d = QJsonDocument::fromJson('[' + m_s.mid(start, m_i - start) + ']');
                    *out = d.array().at(0).toString();
                }
                return true;
            } else {
                ++m_i;
            }
        }
        return false;
    }
    bool skipValue()
    {
        space();
        const char c = peek();
        if (c == '"')
            return string(nullptr);
        if (c == '{' || c == '[') {
            // Counts both kinds of bracket together: {"a":[1]} goes 1, 2, 1, 0 and ends after the
            // last brace. Strings are stepped over whole, so brackets inside them do not count.
            int depth = 0;
            while (m_i < m_s.size()) {
                const char d = m_s.at(m_i);
                if (d == '"') {
                    if (!string(nullptr))
                        return false;
                    continue;
                }
                if (d == '{' || d == '[')
                    ++depth;
                else if ((d == '}' || d == ']') && --depth == 0) {
                    ++m_i;
                    return true;
                }
                ++m_i;
            }
            return false;
        }
        // Numbers, true, false and null end at the next delimiter, which is left for the caller to
        // read.
        while (m_i < m_s.size() && !QByteArrayView(",}] \n\r\t").contains(m_s.at(m_i)))
            ++m_i;
        return true;
    }
    // Moves into the value of `key` of the object that starts here.
    bool enter(const QString &key)
    {
        if (!open('{'))
            return false;
        while (true) {
            space();
            QString k;
            if (!string(&k) || !colon())
                return false;
            // Stops right after the colon, so the next step of the path or keysAt() opens the
            // value itself.
            if (k == key)
                return true;
            if (!skipValue())
                return false;
            space();
            if (peek() != ',')
                return false;
            ++m_i;
        }
    }

    const QByteArray &m_s;
    qsizetype m_i = 0;
};

} // namespace

QStringList joinedRoomsInOrder(const QByteArray &body, const QJsonObject &join)
{
    // The parsed object decides which rooms exist, the text only their order. If the scan yields
    // nothing, all rooms come from join.keys(), which is sorted.
    QStringList ordered;
    for (const QString &id : KeyOrder(body).keysAt({ u"rooms"_s, u"join"_s }))
        if (join.contains(id) && !ordered.contains(id))
            ordered.append(id);
    for (const QString &id : join.keys())
        if (!ordered.contains(id))
            ordered.append(id);
    return ordered;
}

namespace {

// One run: the candidate rooms of the minimal sync, visited one after the other. A child of
// the client, so it ends with it.
class StuckUnreadRun : public QObject {
public:
    StuckUnreadRun(matrix::Client &client, matrix::Callback<QJsonObject> done, int pauseMs)
        : QObject(&client)
        , m_client(client)
        , m_done(std::move(done))
        , m_pauseMs(pauseMs)
    {
    }

    void start()
    {
        QUrlQuery q;
        // Without a since token the server answers for the joined rooms as a whole, not just
        // recent changes, and a zero timeout makes it answer without waiting.
        q.addQueryItem(u"timeout"_s, u"0"_s);
        q.addQueryItem(u"filter"_s, QString::fromLatin1(QUrl::toPercentEncoding(stuckUnreadFilter())));
        m_client.http().get(u"/_matrix/client/v3/sync"_s, q,
            matrix::Callback<matrix::HttpResponse>(this, [this](matrix::HttpResponse r) { onSync(r); }));
    }

private:
    void onSync(const matrix::HttpResponse &r)
    {
        if (!r.ok())
            return finish();
        const QJsonObject join = matrix::json::obj(matrix::json::obj(r.json, "rooms"_L1), "join"_L1);
        for (const QString &roomId : joinedRoomsInOrder(r.body, join)) {
            const QJsonObject counts
                = matrix::json::obj(join.value(roomId).toObject(), "unread_notifications"_L1);
            if (matrix::json::integerOr(counts, "notification_count"_L1, 0) > 0)
                m_candidates.append(roomId);
        }
        next();
    }

    void next()
    {
        // Only rooms that got a receipt count towards the limit; skipped ones cost neither a place
        // nor a pause. Of 40 candidates with the first 10 skipped, the next 25 get a receipt and
        // the last 5 are left alone.
        while (!m_candidates.isEmpty() && m_cleared.size() < STUCK_UNREAD_MAX_ROOMS) {
            const QString roomId = m_candidates.takeFirst();
            // Looked up at its turn, not when collected, since the room may have gone or become
            // unread during the pauses.
            matrix::Room *room = m_client.room(roomId);
            // Rooms shown as unread here are left to the user.
            if (!room || room->totalUnread().notificationCount > 0)
                continue;
            const QString last = lastMainEventId(*room);
            if (last.isEmpty())
                continue;
            // The loop ends here and resumes from the answer, so one receipt is under way at a
            // time. A refused receipt does not stop the run.
            sendPrivateReceipt(m_client, *room, last, {}, matrix::Callback<bool>(this, [this, roomId](bool) {
                m_cleared.append(roomId);
                QTimer::singleShot(m_pauseMs, this, [this] { next(); });
            }));
            return;
        }
        finish();
    }

    void finish()
    {
        // Reached once per run, on a failed sync or when no room is left to handle. Deletion is
        // deferred to the event loop, so m_cleared is still valid for the answer.
        matrix::Callback<QJsonObject> done = std::move(m_done);
        deleteLater();
        done(QJsonObject { { u"cleared"_s, QJsonArray::fromStringList(m_cleared) } });
    }

    matrix::Client &m_client;
    matrix::Callback<QJsonObject> m_done;
    int m_pauseMs;
    QStringList m_candidates;
    QStringList m_cleared;
};

} // namespace

void clearStuckUnread(matrix::Client *client, matrix::Callback<QJsonObject> done, int pauseMs)
{
    if (!client) {
        done(QJsonObject { { u"cleared"_s, QJsonArray() } });
        return;
    }
    (new StuckUnreadRun(*client, std::move(done), pauseMs))->start();
}

std::function<void(matrix::Client &, std::function<void(int)>)> stuckUnreadWork()
{
    // Reduces the answer to the number of rooms; an empty callback is allowed.
    return [](matrix::Client &client, std::function<void(int)> cleared) {
        clearStuckUnread(&client, matrix::Callback<QJsonObject>(&client, [cleared](QJsonObject r) {
            if (cleared)
                cleared(int(r.value("cleared"_L1).toArray().size()));
        }));
    };
}

} // namespace quillo::client
