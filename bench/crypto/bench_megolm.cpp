// Megolm decryption throughput for 10,000 room events: libolm alone, then the engine's whole
// path (event JSON in, clear event out, replay check kept in the crypto store), first sight
// and again (as after a restart, when the replay record is read back).
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/GroupSession.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/http/HttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

using namespace quillo::matrix;
using namespace quillo::matrix::crypto;

namespace {

constexpr int kEvents = 10000;

// Turns the time for the whole run of kEvents into a rate: 500,000,000 ns are 0.5 s, which gives
// 20,000 events/s.
void report(const char *name, qint64 nanos)
{
    const double seconds = double(nanos) / 1e9;
    std::printf("%s %.0f events/s\n", name, kEvents / seconds);
}

} // namespace

// Encrypts the events once and feeds the same ciphertexts to each measurement, so the rates can be
// compared. The bare session runs first, then two engine rounds over one store folder. A single
// event that fails to decrypt makes the program return 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString roomId = QStringLiteral("!bench:localhost");
    const QString sender = QStringLiteral("@sender:localhost");

    OutboundGroupSession outbound = OutboundGroupSession::create();
    // Must be taken before the first encrypt(). A Megolm session key opens messages from its
    // current index onwards, so a key taken later could not read the earlier events.
    const QString sessionKey = outbound.sessionKey();
    const QString senderKey = QStringLiteral("c2VuZGVyIGN1cnZlIGtleSBmb3IgdGhlIGJlbmNobWFyaw");
    // The receiver ties a session to a device of its sender; it only compares these keys.
    const QString senderEd25519 = QStringLiteral("c2VuZGVyIHNpZ25pbmcga2V5IGZvciB0aGUgYmVuY2htYXJr");
    QList<QJsonObject> events;
    QList<QByteArray> ciphertexts;
    events.reserve(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        const QJsonObject clear{{QStringLiteral("type"), QStringLiteral("m.room.message")},
                                {QStringLiteral("room_id"), roomId},
                                {QStringLiteral("content"),
                                 QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                             {QStringLiteral("body"),
                                              QStringLiteral("Message number %1 with a typical length of text").arg(i)}}}};
        // Each call advances the ratchet, so event i carries message index i. The loop order is
        // the order in which the events are decrypted later.
        const QByteArray ct = outbound.encrypt(QJsonDocument(clear).toJson(QJsonDocument::Compact));
        ciphertexts.append(ct);
        // The event id and timestamp differ for each event but stay the same in both rounds, so
        // the second round shows the engine the same event for the same message index, which the
        // replay check has to accept.
        events.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("m.room.encrypted")},
            {QStringLiteral("event_id"), QStringLiteral("$event%1").arg(i)},
            {QStringLiteral("sender"), sender},
            {QStringLiteral("origin_server_ts"), 1700000000000LL + i},
            {QStringLiteral("room_id"), roomId},
            {QStringLiteral("content"),
             QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                         {QStringLiteral("sender_key"), senderKey},
                         {QStringLiteral("session_id"), outbound.id()},
                         {QStringLiteral("device_id"), QStringLiteral("BENCH")},
                         {QStringLiteral("ciphertext"), QString::fromLatin1(ct)}}}});
    }

    // libolm alone.
    {
        // A session of its own, built from the exported key, so this run leaves nothing behind for
        // the engine rounds.
        auto inbound = InboundGroupSession::create(sessionKey);
        QElapsedTimer t;
        t.start();
        int ok = 0;
        for (const QByteArray &ct : std::as_const(ciphertexts))
            ok += inbound->decrypt(ct).ok();
        report("megolm_libolm_decrypt", t.nsecsElapsed());
        if (ok != kEvents)
            return 1;
    }

    // Both rounds use this one key. The second has to open what the first stored, and the session
    // saved below is pickled with it as well.
    const QByteArray key = randomBytes(32);
    const auto location = CryptoStoreLocation::of(dir.path(), QStringLiteral("bench"));
    // The store, client and engine live inside the loop body. They are destroyed at the end of
    // round 0, so round 1 opens the folder afresh and keeps no state in memory.
    for (int round = 0; round < 2; ++round) {
        auto store = CryptoStore::open(location, QStringLiteral("@me:localhost"), QStringLiteral("ME"), key);
        if (!store.ok())
            return 1;
        // Only the first round fills the store with the sender's device and the room session. The
        // second must find both on disk, or its decryptions fail.
        if (round == 0) {
            (*store)->replaceDevices(sender, {{sender, QStringLiteral("BENCH"), senderKey, senderEd25519, {}}});
            auto inbound = InboundGroupSession::create(sessionKey);
            (*store)->saveInboundGroupSession({roomId, outbound.id(), senderKey, senderEd25519, {}, true,
                                               inbound->pickle(key)});
        }
        // No request is ever answered here: the event loop does not run while measuring.
        HttpClient http(QUrl(QStringLiteral("http://127.0.0.1:9")));
        // The engine takes over the store but only points to the client, which is declared earlier
        // and so outlives it.
        CryptoEngine engine(&http, std::move(*store));
        if (!engine.start().ok())
            return 1;
        // Starts after engine.start(), so opening the store and starting up are not part of the
        // rate.
        QElapsedTimer t;
        t.start();
        int ok = 0;
        for (const QJsonObject &e : std::as_const(events))
            ok += engine.decrypt(roomId, e).ok;
        report(round == 0 ? "megolm_engine_decrypt_first" : "megolm_engine_decrypt_again", t.nsecsElapsed());
        if (ok != kEvents) {
            std::fprintf(stderr, "only %d of %d decrypted\n", ok, kEvents);
            return 1;
        }
    }
    return 0;
}
