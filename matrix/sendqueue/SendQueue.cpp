#include "matrix/sendqueue/SendQueue.h"

#include "core/Logging.h"
#include "matrix/http/Json.h"
#include "matrix/store/SyncStore.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>

namespace quillo::matrix {

using namespace Qt::StringLiterals;

SendQueue::SendQueue(HttpClient &http, SyncStore *store, QObject *parent)
    : QObject(parent), m_http(http), m_store(store)
{
}

void SendQueue::setEncryption(EncryptionSeam *seam, std::function<std::optional<bool>(const QString &)> roomIsEncrypted)
{
    m_seam = seam;
    m_roomIsEncrypted = std::move(roomIsEncrypted);
}

QString SendQueue::newTxnId()
{
    static quint32 counter = 0;
    return u"q%1.%2.%3"_s.arg(QDateTime::currentMSecsSinceEpoch())
        .arg(++counter)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString SendQueue::enqueue(const QString &roomId, const QString &type, const QJsonObject &content)
{
    LocalEcho e;
    e.txnId = newTxnId();
    e.roomId = roomId;
    e.type = type;
    e.content = content;
    e.status = u"queued"_s;
    e.createdTs = QDateTime::currentMSecsSinceEpoch();
    m_echoes.append(e);
    if (m_store)
        m_store->saveOutgoing({e.txnId, e.roomId, e.type, e.content, e.status, e.createdTs});
    emit echoChanged(roomId, e.txnId);
    pump(roomId);
    return e.txnId;
}

void SendQueue::restore()
{
    if (!m_store)
        return;
    QStringList rooms;
    for (const OutgoingEvent &o : m_store->loadOutgoing()) {
        if (find(o.txnId))
            continue;
        LocalEcho e{o.txnId, o.roomId, o.type, o.content, o.status, {}, {}, o.createdTs, {}};
        // Whatever was under way when the process ended goes out again with the same id.
        if (e.status != "not_sent"_L1)
            e.status = u"queued"_s;
        m_echoes.append(e);
        if (!rooms.contains(e.roomId))
            rooms.append(e.roomId);
        emit echoChanged(e.roomId, e.txnId);
    }
    m_stopped = false;
    for (const QString &r : rooms)
        pump(r);
}

void SendQueue::stop()
{
    m_stopped = true;
}

LocalEcho *SendQueue::get(const QString &txnId)
{
    for (LocalEcho &e : m_echoes)
        if (e.txnId == txnId)
            return &e;
    return nullptr;
}

const LocalEcho *SendQueue::find(const QString &txnId) const
{
    for (const LocalEcho &e : m_echoes)
        if (e.txnId == txnId)
            return &e;
    return nullptr;
}

QList<LocalEcho> SendQueue::echoes(const QString &roomId) const
{
    QList<LocalEcho> out;
    for (const LocalEcho &e : m_echoes)
        if (e.roomId == roomId)
            out.append(e);
    return out;
}

bool SendQueue::busy(const QString &roomId) const
{
    if (m_backingOff.contains(roomId))
        return true;
    for (const LocalEcho &e : m_echoes)
        if (e.roomId == roomId && (e.status == "encrypting"_L1 || e.status == "sending"_L1))
            return true;
    return false;
}

void SendQueue::setStatus(LocalEcho &echo, const QString &status, const QString &error)
{
    echo.status = status;
    echo.error = error;
    if (m_store && status != "cancelled"_L1)
        m_store->saveOutgoing({echo.txnId, echo.roomId, echo.type, echo.content, status, echo.createdTs});
    emit echoChanged(echo.roomId, echo.txnId);
}

void SendQueue::pump(const QString &roomId)
{
    // One message per room at a time keeps the room's order.
    if (m_stopped || busy(roomId))
        return;
    const std::optional<bool> encryptedRoom = m_roomIsEncrypted ? m_roomIsEncrypted(roomId) : std::optional<bool>(false);
    if (!encryptedRoom)
        return;
    for (LocalEcho &e : m_echoes) {
        if (e.roomId != roomId || e.status != "queued"_L1)
            continue;
        const bool encrypted = !m_clearTypes.contains(e.type) && *encryptedRoom;
        if (encrypted) {
            if (!m_seam) {
                e.failure = MatrixError::local(u"Encryption is not ready on this device yet."_s);
                setStatus(e, u"not_sent"_s, e.failure->message());
                continue;
            }
            setStatus(e, u"encrypting"_s);
            encryptThenSend(e.txnId);
        } else {
            setStatus(e, u"sending"_s);
            put(e.txnId, e.type, e.content);
        }
        return;
    }
}

void SendQueue::encryptThenSend(const QString &txnId)
{
    LocalEcho *e = get(txnId);
    if (!e || !m_seam)
        return;
    m_seam->encrypt(e->roomId, e->type, e->content, Callback<EncryptionResult>(this, [this, txnId](EncryptionResult r) {
        LocalEcho *echo = get(txnId);
        if (!echo || echo->status != "encrypting"_L1)
            return;
        if (r.error) {
            const QString room = echo->roomId;
            echo->failure = r.error;
            setStatus(*echo, u"not_sent"_s, r.error->message());
            pump(room);
            return;
        }
        setStatus(*echo, u"sending"_s);
        put(txnId, u"m.room.encrypted"_s, r.content);
    }));
}

void SendQueue::put(const QString &txnId, const QString &type, const QJsonObject &content)
{
    LocalEcho *e = get(txnId);
    if (!e)
        return;
    const QString p = path({u"_matrix"_s, u"client"_s, u"v3"_s, u"rooms"_s, e->roomId, u"send"_s, type, txnId});
    m_http.put(p, content, Callback<HttpResponse>(this, [this, txnId](HttpResponse r) { onPut(txnId, r); }));
}

void SendQueue::onPut(const QString &txnId, const HttpResponse &r)
{
    LocalEcho *e = get(txnId);
    if (!e || e->status != "sending"_L1)
        return;
    const QString room = e->roomId;
    if (r.ok()) {
        const QString eventId = json::str(r.json, "event_id"_L1);
        e->eventId = eventId;
        m_tries.remove(txnId);
        setStatus(*e, u"sent"_s);
        pump(room);
        return;
    }
    if (r.error->isCancelled()) {
        // Stopped mid-flight: it stays waiting in the cache and goes out again next time.
        e->status = u"queued"_s;
        return;
    }
    const int tries = ++m_tries[txnId];
    if (r.error->isTransient() && tries <= m_autoRetries && !m_stopped) {
        // Back off, holding the room so that later messages do not overtake this one.
        setStatus(*e, u"queued"_s);
        m_backingOff.insert(room);
        QTimer::singleShot(m_retryDelayMs << (tries - 1), this, [this, room] {
            m_backingOff.remove(room);
            pump(room);
        });
        return;
    }
    m_tries.remove(txnId);
    e->failure = r.error;
    setStatus(*e, u"not_sent"_s, r.error->message());
    pump(room);
}

bool SendQueue::retry(const QString &txnId)
{
    LocalEcho *e = get(txnId);
    if (!e || e->status != "not_sent"_L1)
        return false;
    m_tries.remove(txnId);
    e->failure.reset();
    setStatus(*e, u"queued"_s);
    pump(e->roomId);
    return true;
}

bool SendQueue::cancel(const QString &txnId)
{
    LocalEcho *e = get(txnId);
    if (!e || e->status == "sent"_L1 || e->status == "sending"_L1)
        return false;
    const QString room = e->roomId;
    setStatus(*e, u"cancelled"_s);
    if (m_store)
        m_store->removeOutgoing(txnId);
    m_echoes.removeIf([&](const LocalEcho &x) { return x.txnId == txnId; });
    pump(room);
    return true;
}

void SendQueue::remoteEcho(const QString &roomId, const QString &txnId, const QString &eventId)
{
    LocalEcho *e = txnId.isEmpty() ? nullptr : get(txnId);
    if (!e) {
        // After a restart the server may answer a resend with an event we already hold.
        for (LocalEcho &x : m_echoes)
            if (!eventId.isEmpty() && x.eventId == eventId)
                e = &x;
    }
    if (!e || e->roomId != roomId)
        return;
    const QString id = e->txnId;
    if (m_store)
        m_store->removeOutgoing(id);
    m_tries.remove(id);
    const bool wasBusy = e->status == "sending"_L1 || e->status == "encrypting"_L1;
    m_echoes.removeIf([&](const LocalEcho &x) { return x.txnId == id; });
    emit echoChanged(roomId, id);
    if (wasBusy)
        pump(roomId);
}

} // namespace quillo::matrix
