/*
 * Runs this device's emoji verifications from the request to the recorded trust. A flow begins
 * with a request of ours or an acceptable incoming one; create connects its output to to-device
 * messages or to a room, and later events are routed to it by transaction id. Its changes come
 * back through onChanged, which calls off the devices that did not answer and, once the flow is
 * done, records and signs the result. To-device messages leave through one queue. Room messages
 * need a sender set with setRoomSender beforehand.
 */
#include "matrix/crypto/engine/Verifications.h"

#include "core/Logging.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/engine/CrossSigning.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/events/RoomEvent.h"
#include "matrix/http/HttpClient.h"
#include "matrix/http/Json.h"

#include <QDateTime>
#include <QJsonArray>

namespace quillo::matrix::crypto {

using namespace Qt::StringLiterals;

namespace {
// Limits for the age of an incoming request: 600,000 ms in the past, or 300,000 ms ahead of this
// device's clock, since two clocks may disagree.
constexpr qint64 kRequestMaxAgeMs = 10 * 60 * 1000;
constexpr qint64 kRequestMaxSkewMs = 5 * 60 * 1000;
} // namespace

Verifications::Verifications(HttpClient *http, DeviceTracker *devices, CrossSigning *crossSigning,
    VerificationContext self, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_devices(devices)
    , m_crossSigning(crossSigning)
    , m_self(std::move(self))
{
}

qint64 Verifications::now() const
{
    // Request timestamps, age checks and to-device transaction ids all take the time from here, so
    // a replaced clock governs them together.
    return m_now ? m_now() : QDateTime::currentMSecsSinceEpoch();
}

QList<SasVerification *> Verifications::all() const
{
    QList<SasVerification *> out;
    // A destroyed flow leaves a null pointer in m_flows, so loops over the list must test each
    // entry.
    for (const auto &v : m_flows)
        if (v)
            out.append(v);
    return out;
}

SasVerification *Verifications::find(const QString &userId, const QString &transactionId) const
{
    // To-device flows are those with an empty room id. The user is part of the match, so another
    // user's event with the same transaction id does not reach the flow.
    for (const auto &v : m_flows)
        if (v && v->roomId().isEmpty() && v->otherUserId() == userId && v->transactionId() == transactionId)
            return v;
    return nullptr;
}

SasVerification *Verifications::findInRoom(const QString &roomId, const QString &requestId) const
{
    // To-device flows have an empty room id too, so an empty argument must not be compared or it
    // would match them.
    for (const auto &v : m_flows)
        if (v && !roomId.isEmpty() && v->roomId() == roomId && v->transactionId() == requestId)
            return v;
    return nullptr;
}

int Verifications::timeLeft(qint64 ts) const
{
    // onRequest passes -1 when the request has no usable timestamp; such a request gets the full
    // timeout.
    if (ts < 0)
        return m_timeoutMs;
    const qint64 age = now() - ts;
    if (age > kRequestMaxAgeMs || -age > kRequestMaxSkewMs)
        return 0;
    // With a timeout of 600,000 ms, a request 240,000 ms old has 360,000 left, and one stamped
    // 60,000 ms ahead counts as new and gets all 600,000. The lower bound of 1 matters at an age
    // of exactly 600,000: the result would be 0, which callers read as stale.
    return int(qBound<qint64>(1, qint64(m_timeoutMs) - qMax<qint64>(age, 0), qint64(m_timeoutMs)));
}

SasVerification *Verifications::create(const QString &txn, const QString &userId, const QString &deviceId,
    bool ours, const QString &roomId, int timeoutMs)
{
    // The send function needs the flow to look it up in m_asked, but the flow is built from the
    // context that holds this function. The shared slot is filled after construction and turns
    // null when the flow is destroyed.
    auto slot = std::make_shared<QPointer<SasVerification>>();
    VerificationContext context = m_self;
    context.roomId = roomId;
    if (roomId.isEmpty()) {
        context.send
            = [this, userId, slot](const QString &type, const QJsonObject &content, const QStringList &to) {
                  // Before a device answered our request, a message goes to every device that was asked.
                  const bool undecided = to.isEmpty() || to.first().isEmpty();
                  // Once the flow has left m_asked the lookup gives an empty list, and sendTo then
                  // sends nothing.
                  sendTo(userId, type, content, undecided && *slot ? m_asked.value(slot->data()) : to);
              };
    } else {
        // A room message has no device list, so that argument is ignored. Without a room sender
        // the message is dropped.
        context.send = [this, roomId](const QString &type, const QJsonObject &content, const QStringList &) {
            if (m_sendToRoom)
                m_sendToRoom(roomId, type, content, nullptr);
        };
    }
    // The flow is a child of this object, which deletes it at the latest with itself; m_flows and
    // the slot only watch it.
    auto *v = new SasVerification(context, txn, userId, deviceId, ours, timeoutMs, this);
    *slot = v;
    m_flows.append(v);
    connect(v, &SasVerification::changed, this, [this, v] { onChanged(v); });
    // The MAC names the other party's keys: they must be known by then.
    m_devices->track({ userId });
    // The refresh runs beside the flow: nothing waits for it, and its result is ignored here.
    if (m_devices->isOutdated(userId))
        m_devices->refresh(Callback<bool>(this, [](bool) {}));
    return v;
}

SasVerification *Verifications::requestSelf()
{
    QStringList devices;
    for (const StoredDevice &d : m_devices->devices(m_self.userId))
        devices.append(d.deviceId);
    // Unlike requestUser, this does not fall back to "*" when no devices are listed.
    if (devices.isEmpty())
        return nullptr;
    return request(m_self.userId, devices);
}

SasVerification *Verifications::requestUser(const QString &userId, const QString &deviceId)
{
    if (!deviceId.isEmpty()) {
        // onRequest drops requests from this very device, so one sent to itself would never be
        // answered.
        if (userId == m_self.userId && deviceId == m_self.deviceId)
            return nullptr;
        return request(userId, { deviceId });
    }
    if (userId == m_self.userId)
        return requestSelf();
    // Devices not listed yet still hear the request.
    QStringList devices;
    for (const StoredDevice &d : m_devices->devices(userId))
        devices.append(d.deviceId);
    return request(userId, devices.isEmpty() ? QStringList { u"*"_s } : devices);
}

SasVerification *Verifications::request(const QString &userId, const QStringList &devices)
{
    // Nine random bytes give 12 base64url characters, so the first id is "qv", those 12 and "1".
    // The counter, shared with sendTo, keeps ids distinct within a run.
    const QString txn = u"qv"_s + toBase64Url(randomBytes(9)) + QString::number(++m_txn);
    SasVerification *v = create(txn, userId, QString(), true, QString(), m_timeoutMs);
    // The answering device is still unknown, hence the empty device id above. The list is stored
    // before the request goes out, so later messages and onChanged know who was asked.
    m_asked.insert(v, devices);
    sendTo(userId, u"m.key.verification.request"_s,
        { { u"from_device"_s, m_self.deviceId }, { u"methods"_s, QJsonArray { u"m.sas.v1"_s } },
            { u"timestamp"_s, now() }, { u"transaction_id"_s, txn } },
        devices);
    return v;
}

bool Verifications::handleToDevice(const QString &type, const QString &sender, const QJsonObject &content)
{
    if (!type.startsWith("m.key.verification."_L1))
        return false;
    if (type == "m.key.verification.request"_L1) {
        onRequest(sender, content);
        return true;
    }
    const QString txn = json::str(content, "transaction_id"_L1);
    // An event for an unknown transaction is dropped, yet the answer stays true: it tells what
    // kind of event it was, not whether a flow used it.
    if (SasVerification *v = find(sender, txn))
        v->handle(type, content);
    return true;
}

void Verifications::onRequest(const QString &sender, const QJsonObject &content)
{
    const QString txn = json::str(content, "transaction_id"_L1);
    const QString device = json::str(content, "from_device"_L1);
    // A repeated request finds the existing flow and does not open a second one.
    if (txn.isEmpty() || device.isEmpty() || find(sender, txn))
        return;
    if (sender == m_self.userId && device == m_self.deviceId)
        return; // our own request, sent to every device of the account
    const int left = timeLeft(content.value("timestamp"_L1).toInteger(-1));
    if (left == 0) {
        qCInfo(lcCrypto) << "ignoring a stale verification request from" << sender << device;
        return;
    }
    // A request without a shared method is refused at once, to the asking device only, and no flow
    // is created.
    if (!json::strings(json::arr(content, "methods"_L1)).contains("m.sas.v1"_L1)) {
        sendTo(sender, u"m.key.verification.cancel"_s,
            { { u"transaction_id"_s, txn }, { u"code"_s, u"m.unknown_method"_s },
                { u"reason"_s, u"Only emoji verification is supported."_s } },
            { device });
        return;
    }
    SasVerification *v = create(txn, sender, device, false, QString(), left);
    // The flow is already listed when the signal goes out, so a receiver can look it up with find.
    emit requestReceived(v);
}

void Verifications::requestInRoom(
    const QString &roomId, const QString &userId, Callback<matrix::Result<SasVerification *>> done)
{
    using Answer = matrix::Result<SasVerification *>;
    // A room verification with oneself could not proceed, because handleRoomEvent never hands
    // events from our own user to the flow.
    if (!m_sendToRoom || userId == m_self.userId)
        return done(Answer::failure(MatrixError::local(u"Cannot ask for verification in this room."_s)));
    const QJsonObject content { { u"msgtype"_s, u"m.key.verification.request"_s },
        { u"body"_s,
            m_self.userId
                + u" is asking to verify your key, but your client does not support in-room verification."_s },
        { u"from_device"_s, m_self.deviceId }, { u"methods"_s, QJsonArray { u"m.sas.v1"_s } },
        { u"to"_s, userId } };
    // The room sender takes a plain function that is not tied to this object, so the guard covers
    // an answer that comes after its destruction.
    QPointer<Verifications> self(this);
    m_sendToRoom(roomId, u"m.room.message"_s, content, [self, roomId, userId, done](const QString &eventId) {
        if (!self)
            return;
        if (eventId.isEmpty())
            return done(
                Answer::failure(MatrixError::local(u"The verification request could not be sent."_s)));
        // One request event stands for one flow, so an existing one is reused.
        SasVerification *v = self->findInRoom(roomId, eventId);
        if (!v)
            v = self->create(eventId, userId, QString(), true, roomId, self->m_timeoutMs);
        done(Answer { v, {} });
    });
}

bool Verifications::handleRoomEvent(const QString &roomId, const RoomEvent &event)
{
    const bool isRequest = event.type == "m.room.message"_L1
        && json::str(event.content, "msgtype"_L1) == "m.key.verification.request"_L1;
    if (!isRequest && !event.type.startsWith("m.key.verification."_L1))
        return false;
    // A redacted event is still claimed as a verification event but moves no flow.
    if (event.redacted)
        return true;
    if (isRequest) {
        onRoomRequest(roomId, event);
        return true;
    }
    // Events after the request name it through an "m.reference" relation. The id they refer to is
    // the flow's transaction id.
    if (!event.relation || event.relation->relType != "m.reference"_L1)
        return true;
    SasVerification *v = findInRoom(roomId, event.relation->eventId);
    if (!v)
        return true;
    const QString fromDevice = json::str(event.content, "from_device"_L1);
    if (event.sender == m_self.userId) {
        // Our own messages come back through the sync; another device of ours answering the
        // request has taken it over.
        if (!fromDevice.isEmpty() && fromDevice != m_self.deviceId)
            v->handledElsewhere();
        return true;
    }
    // Other members of the room can refer to the request as well; only the partner's events may
    // move the flow.
    if (event.sender != v->otherUserId())
        return true;
    // Several of their devices may answer; the first one stands.
    if (event.type == "m.key.verification.ready"_L1 && v->phase() != SasVerification::Phase::Requested)
        return true;
    v->handle(event.type, event.content);
    return true;
}

void Verifications::onRoomRequest(const QString &roomId, const RoomEvent &event)
{
    const QJsonObject content = event.content;
    const QString device = json::str(content, "from_device"_L1);
    // Our own requests (from any of our devices) and requests meant for someone else.
    if (event.sender == m_self.userId || json::str(content, "to"_L1) != m_self.userId)
        return;
    if (event.eventId.isEmpty() || device.isEmpty() || findInRoom(roomId, event.eventId))
        return;
    // In a room the age comes from the event's server timestamp, not from a field in the content.
    const int left = timeLeft(event.originServerTs);
    if (left == 0)
        return;
    if (!json::strings(json::arr(content, "methods"_L1)).contains("m.sas.v1"_L1)) {
        // No flow exists to send this cancel, so the relation to the request is written out here.
        if (m_sendToRoom)
            m_sendToRoom(roomId, u"m.key.verification.cancel"_s,
                { { u"code"_s, u"m.unknown_method"_s },
                    { u"reason"_s, u"Only emoji verification is supported."_s },
                    { u"m.relates_to"_s,
                        QJsonObject { { u"rel_type"_s, u"m.reference"_s }, { u"event_id"_s, event.eventId } } } },
                nullptr);
        return;
    }
    SasVerification *v = create(event.eventId, event.sender, device, false, roomId, left);
    emit requestReceived(v);
}

void Verifications::onChanged(SasVerification *v)
{
    // Only our own to-device requests are in m_asked, and take removes the entry, so this runs
    // once for each. If A, B and C were asked and B answers, A and C receive the cancel. A flow
    // that leaves Requested for another phase than Ready just loses its entry.
    if (v->phase() != SasVerification::Phase::Requested && m_asked.contains(v)) {
        // One device answered: the others were asked for nothing.
        const QStringList others = m_asked.take(v);
        QStringList rest;
        for (const QString &d : others)
            if (d != v->otherDeviceId() && d != "*"_L1)
                rest.append(d);
        if (v->phase() == SasVerification::Phase::Ready && !rest.isEmpty())
            sendTo(v->otherUserId(), u"m.key.verification.cancel"_s,
                { { u"transaction_id"_s, v->transactionId() }, { u"code"_s, u"m.accepted"_s },
                    { u"reason"_s, u"Another device accepted the request."_s } },
                rest);
    }
    if (v->phase() == SasVerification::Phase::Done)
        applyTrust(v);
}

void Verifications::applyTrust(SasVerification *v)
{
    const QString user = v->otherUserId();
    const QString device = v->otherDeviceId();
    m_devices->setDeviceVerified(user, device, v->verifiedDeviceKey());
    // The key from the flow must equal the one the tracker holds. Without the test for empty, a
    // flow that proved no master key would match a user whose master key is unknown.
    const bool masterProved
        = !v->verifiedMasterKey().isEmpty() && v->verifiedMasterKey() == m_devices->masterKey(user);
    if (masterProved) {
        m_devices->pinIdentity(user);
        m_devices->setIdentityVerified(user);
    }
    qCInfo(lcCrypto) << "verified" << user << device << (masterProved ? "and their identity" : "");
    // Local trust is already recorded at this point. Signing is an extra: its failure is only
    // logged, and verified is emitted without waiting for it.
    if (m_crossSigning && m_crossSigning->hasPrivateKeys()) {
        auto logged = Callback<VoidResult>(this, [user](VoidResult r) {
            if (!r.ok())
                qCWarning(lcCrypto) << "could not sign the verified keys of" << user << ":"
                                    << r.error->message();
        });
        // For our own account the device itself is signed, which takes its full record from the
        // tracker; if it is not listed there, nothing is signed.
        if (user == m_self.userId) {
            for (const StoredDevice &d : m_devices->devices(user))
                if (d.deviceId == device)
                    m_crossSigning->signOwnDevice(d, logged);
        } else if (masterProved) {
            // For another user the identity is signed and not the device, and only if the flow
            // proved the master key.
            m_crossSigning->signUser(user, logged);
        }
    }
    emit verified(user, device);
}

void Verifications::sendTo(
    const QString &userId, const QString &type, const QJsonObject &content, const QStringList &devices)
{
    // Each device gets the same content. Empty ids are skipped, and if none remain no request is
    // made.
    QJsonObject perDevice;
    for (const QString &d : devices)
        if (!d.isEmpty())
            perDevice.insert(d, content);
    if (perDevice.isEmpty())
        return;
    // This id belongs to the HTTP request and is separate from the "transaction_id" in the
    // content. At time 5000 with the counter at 7 it is "qv5000.7".
    const QString txn = u"qv"_s + QString::number(now()) + u'.' + QString::number(++m_txn);
    m_outbox.append({ path({ u"_matrix"_s, u"client"_s, u"v3"_s, u"sendToDevice"_s, type, txn }), type,
        QJsonObject { { u"messages"_s, QJsonObject { { userId, perDevice } } } } });
    // If a message is under way, its reply handler will reach this one in turn.
    if (!m_sending)
        sendNext();
}

void Verifications::sendNext()
{
    // The flag is cleared before the signal, so isSending already answers false in a receiver.
    if (m_outbox.isEmpty()) {
        m_sending = false;
        emit sent();
        return;
    }
    m_sending = true;
    // The message leaves the queue before it is sent. A failure is logged and the queue moves on,
    // without a second try here.
    const Outgoing next = m_outbox.takeFirst();
    m_http->put(next.path, next.body, Callback<HttpResponse>(this, [this, type = next.type](HttpResponse r) {
        if (!r.ok())
            qCWarning(lcCrypto) << "verification message" << type << "failed:" << r.error->message();
        // The next message starts only after this reply, which keeps them in order.
        sendNext();
    }));
}

} // namespace quillo::matrix::crypto
