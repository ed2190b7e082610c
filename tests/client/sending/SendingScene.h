/*
 * Drives Alice's real client against an in-process fake server, so tests can compare what the
 * client shows with what the server received. setUp() creates the accounts and rooms, then start()
 * connects the client and waits until its sync knows both rooms; roomOf() and sees() need that
 * client. Bob's traffic enters through send() as plain requests, while stored(), clearContent()
 * and requests() read the server's side through its control interface. WrapSeam keeps the clear
 * event inside the wrapper, so clearContent() gives comparable contents for both rooms.
 */
#pragma once

// A fake homeserver with Alice (driven by the code under test) and Bob (plain requests), a plain
// room and an encrypted one; Alice's client encrypts through a seam that only wraps the content,
// so tests can read what was sent.
#include "support/Answer.h"
#include "matrix/Client.h"
#include "support/FakeHomeserver.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

namespace quillo::test {

// Makes an id fit into one path segment: "!a:b" becomes "%21a%3Ab".
inline QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// "Encrypts" by wrapping the clear event; can hold encryptions back to show "encrypting".
class WrapSeam : public matrix::EncryptionSeam {
public:
    bool hold = false;
    // The content is already wrapped when it is queued here; only the answer is outstanding.
    QList<std::pair<QJsonObject, matrix::Callback<matrix::EncryptionResult>>> held;

    static QJsonObject wrap(const QString &type, const QJsonObject &content)
    {
        return { { "algorithm", "test.wrap" }, { "clear_type", type }, { "clear", content } };
    }
    void processSync(const matrix::SyncCryptoInput &) override { }
    void setRoomEncryption(const QString &, const QJsonObject &) override { }
    void setRoomMembers(const QString &, const QStringList &, const QStringList &) override { }
    // The algorithm name alone decides success. Missing keys read as an empty string or object, so
    // a foreign event needs no further checks.
    matrix::DecryptionResult decrypt(const QString &, const QJsonObject &event) override
    {
        const QJsonObject c = event.value("content").toObject();
        matrix::DecryptionResult r;
        r.ok = c.value("algorithm").toString() == "test.wrap";
        r.type = c.value("clear_type").toString();
        r.content = c.value("clear").toObject();
        if (!r.ok)
            r.failure = "unknown algorithm";
        return r;
    }
    // Without hold, the answer comes inside this call, before it returns to the sender.
    void encrypt(const QString &, const QString &type, const QJsonObject &content,
        matrix::Callback<matrix::EncryptionResult> done) override
    {
        if (hold) {
            held.append({ wrap(type, content), done });
            return;
        }
        done(matrix::EncryptionResult { wrap(type, content), {} });
    }
    // Answers in the order of the encrypt() calls. hold stays as it is, so later encryptions are
    // held again unless the test resets it.
    void release()
    {
        for (auto &[content, done] : held)
            done(matrix::EncryptionResult { content, {} });
        held.clear();
    }
};

// Members are destroyed in reverse order, so the client goes first, while its store folder and the
// server still exist.
struct SendingScene {
    FakeHomeserver hs;
    FakeAccount alice, bob;
    QString room, secret; // plain, encrypted
    QTemporaryDir dir;
    std::unique_ptr<matrix::Client> client;
    // Owned by the client through its QObject parent; null until start().
    WrapSeam *seam = nullptr;

    bool setUp()
    {
        if (!hs.start())
            return false;
        alice = hs.createUser("alice");
        bob = hs.createUser("bob");
        room = hs.createRoom(alice, { { "name", "Plain" }, { "preset", "public_chat" } });
        // Passed as initial state, so the room is encrypted from its creation and before Bob
        // joins.
        const QJsonArray encryption { QJsonObject { { "type", "m.room.encryption" }, { "state_key", "" },
            { "content", QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" } } } } };
        secret = hs.createRoom(
            alice, { { "name", "Secret" }, { "preset", "public_chat" }, { "initial_state", encryption } });
        return !room.isEmpty() && !secret.isEmpty() && hs.join(bob, room) && hs.join(bob, secret);
    }

    // Alice's client, synced once.
    bool start()
    {
        matrix::ClientConfig cfg;
        cfg.homeserver = hs.baseUrl();
        cfg.userId = alice.userId;
        cfg.deviceId = alice.deviceId;
        cfg.accessToken = alice.accessToken;
        client = std::make_unique<matrix::Client>(cfg, matrix::SyncStore::open(dir.path(), "sync"));
        client->syncLoop().setBackoff(100, 400);
        client->syncLoop().setPollTimeoutMs(1000);
        // Tests of failed sends expect a message to rest at "not_sent" until they retry or cancel
        // it.
        client->sendQueue().setAutoRetry(0, 50);
        // Installed before the sync starts, so that the first sync already passes through it.
        seam = new WrapSeam;
        seam->setParent(client.get());
        client->setEncryption(seam);
        client->startSync();
        return QTest::qWaitFor(
            [&] {
                return client->room(room) && client->room(secret)
                    && (client->syncState() == "PREPARED" || client->syncState() == "SYNCING");
            },
            15000);
    }

    matrix::Room *roomOf(const QString &id) const { return client->room(id); }

    // The event as the server stores it; an encrypted one unwrapped.
    QJsonObject stored(const QString &roomId, const QString &eventId)
    {
        // Scans the room's whole event list; an unknown id gives an empty object.
        const QJsonArray events
            = hs.control("GET", "/rooms/" + enc(roomId) + "/events").body.value("events").toArray();
        for (const QJsonValue &v : events)
            if (v.toObject().value("event_id").toString() == eventId)
                return v.toObject();
        return {};
    }
    QJsonObject clearContent(const QString &roomId, const QString &eventId)
    {
        const QJsonObject e = stored(roomId, eventId);
        const QJsonObject c = e.value("content").toObject();
        return e.value("type").toString() == "m.room.encrypted" ? c.value("clear").toObject() : c;
    }

    // Requests the server saw whose path (decoded) contains `part`.
    QStringList requests(const QString &part)
    {
        QStringList out;
        for (const QJsonValue &v : hs.control("GET", "/requests").body.value("requests").toArray()) {
            const QJsonObject r = v.toObject();
            // Decoded, so tests can write room and event ids as they are.
            const QString path = QUrl::fromPercentEncoding(r.value("path").toString().toUtf8());
            if (path.contains(part))
                out << r.value("method").toString() + " " + path;
        }
        return out;
    }

    QString send(
        const FakeAccount &who, const QString &roomId, const QString &type, const QJsonObject &content)
    {
        // Shared by all scenes of the process. A transaction id used twice by one sender would
        // count as a resend and give back the earlier event.
        static int n = 0;
        return hs
            .request("PUT",
                "/_matrix/client/v3/rooms/" + enc(roomId) + "/send/" + type + "/s" + QString::number(++n),
                who.accessToken, content)
            .body.value("event_id")
            .toString();
    }

    // Waits for the event to reach Alice's timeline; the room is tested first because it may not
    // be known yet.
    bool sees(const QString &roomId, const QString &eventId)
    {
        return QTest::qWaitFor(
            [&] { return roomOf(roomId) && roomOf(roomId)->timeline().find(eventId); }, 15000);
    }
};

} // namespace quillo::test
