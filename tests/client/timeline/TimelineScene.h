/*
 * Runs one room on a fake homeserver and lets a test put events into it from outside the client
 * under test. setUp starts the server, creates the accounts and the room, and has to succeed
 * before start, which logs the client in with Alice's details. The sending helpers go straight to
 * the server and return the new event's id, so events can be sent before start, to arrive with the
 * first sync or be paged in later, or while the client is syncing. A test then waits with sees for
 * the last event it sent before it lists the room.
 */
#pragma once

// A fake homeserver with Alice (the client under test) and Bob and Carol (plain requests) in one
// room, for building timelines event by event and listing them.
#include "support/Answer.h"
#include "matrix/Client.h"
#include "support/FakeHomeserver.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

namespace quillo::test {

// Room, user and event ids hold characters such as "!" and ":" that must not stand bare in a path
// segment: "!a:x" becomes "%21a%3Ax". The encoded bytes are plain ASCII, so reading them as
// Latin-1 loses nothing.
inline QString enc(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// Fails every decryption with the reason code the test event carries; an event without one is
// left as if its key never came. An event with "clear" content decrypts to it, with the sender
// trust of "test_trust".
class ReasonSeam : public matrix::EncryptionSeam
{
public:
    void processSync(const matrix::SyncCryptoInput &) override {}
    void setRoomEncryption(const QString &, const QJsonObject &) override {}
    void setRoomMembers(const QString &, const QStringList &, const QStringList &) override {}
    matrix::DecryptionResult decrypt(const QString &, const QJsonObject &event) override
    {
        const QJsonObject c = event.value("content").toObject();
        matrix::DecryptionResult r;
        if (c.contains("clear")) {
            r.ok = true;
            r.type = "m.room.message";
            r.content = c.value("clear").toObject();
            // An event without "test_trust" counts as Authentic, so a test names the trust only
            // when it wants a sender warning.
            r.trust = matrix::SenderTrust(c.value("test_trust").toInt(int(matrix::SenderTrust::Authentic)));
        }
        // Stays empty when the event has no "test_reason". Together with ok left unset, that is
        // how an event looks whose key is still awaited.
        r.failure = c.value("test_reason").toString();
        return r;
    }
    void encrypt(const QString &, const QString &, const QJsonObject &content, matrix::Callback<matrix::EncryptionResult> done) override
    {
        // Hands the content back as it came and calls done before returning, so no event loop turn
        // is needed.
        done(matrix::EncryptionResult{content, {}});
    }
};

struct TimelineScene
{
    // Members are destroyed in reverse order: the client goes first, while the folder of its store
    // and the server it talks to still exist. Keep the client last.
    FakeHomeserver hs;
    FakeAccount alice, bob, carol;
    QString room;
    QTemporaryDir dir;
    std::unique_ptr<matrix::Client> client;

    // Stops at the first step that fails. Carol gets an account but does not join, so the room
    // begins with two members. Bob is renamed after his join, which leaves a second member event
    // for him in the room's history.
    bool setUp()
    {
        if (!hs.start())
            return false;
        alice = hs.createUser("alice");
        bob = hs.createUser("bob");
        carol = hs.createUser("carol");
        room = hs.createRoom(alice, {{"name", "Talk"}, {"preset", "public_chat"}});
        return !room.isEmpty() && hs.join(bob, room) && setName(bob, "Bob");
    }

    // Returns once the client knows the room, or false after 15 seconds. A timelineLimit below the
    // number of events already sent leaves the older ones on the server, which the paging tests
    // depend on.
    bool start(matrix::EncryptionSeam *seam = nullptr, int timelineLimit = 30)
    {
        matrix::ClientConfig cfg;
        cfg.homeserver = hs.baseUrl();
        cfg.userId = alice.userId;
        cfg.deviceId = alice.deviceId;
        cfg.accessToken = alice.accessToken;
        cfg.timelineLimit = timelineLimit;
        client = std::make_unique<matrix::Client>(cfg, matrix::SyncStore::open(dir.path(), "sync"));
        client->syncLoop().setBackoff(100, 400);
        client->syncLoop().setPollTimeoutMs(500);
        // With these settings one failed send is enough for an echo to become "failed", which
        // localEchoStates waits for.
        client->sendQueue().setAutoRetry(0, 50);
        if (seam) {
            // The client becomes the Qt parent and deletes the seam with itself, so callers can
            // pass a bare new. The seam is set before startSync so that the first answer already
            // goes through it.
            seam->setParent(client.get());
            client->setEncryption(seam);
        }
        client->startSync();
        return QTest::qWaitFor([&] { return client->room(room) != nullptr; }, 15000);
    }

    matrix::Room *r() const { return client->room(room); }

    QString send(const FakeAccount &who, const QString &type, const QJsonObject &content)
    {
        // The counter is shared by all scenes in the process, so a transaction id does not come
        // twice. A homeserver treats a repeated id as the same request and would add no new event.
        static int n = 0;
        return hs.request("PUT", "/_matrix/client/v3/rooms/" + enc(room) + "/send/" + type + "/t" + QString::number(++n),
                          who.accessToken, content)
            .body.value("event_id")
            .toString();
    }
    QString text(const FakeAccount &who, const QString &body, const QJsonObject &extra = {})
    {
        QJsonObject c{{"msgtype", "m.text"}, {"body", body}};
        // Inserting replaces an existing key, so extra can also override the msgtype or the body.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            c.insert(it.key(), it.value());
        return send(who, "m.room.message", c);
    }
    QString react(const FakeAccount &who, const QString &target, const QString &key)
    {
        return send(who, "m.reaction",
                    {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", target}, {"key", key}}}});
    }
    QString redact(const FakeAccount &who, const QString &eventId)
    {
        // Counts apart from send; the "r" prefix keeps these ids distinct from the "t" ones.
        static int n = 0;
        return hs.request("PUT", "/_matrix/client/v3/rooms/" + enc(room) + "/redact/" + enc(eventId) + "/r" + QString::number(++n),
                          who.accessToken, {})
            .body.value("event_id")
            .toString();
    }
    // Uses the fake server's control interface instead of the client API, because the caller
    // chooses the sender and the timestamp here. The decryption tests need both.
    QString inject(const QString &sender, const QString &type, const QJsonObject &content, qint64 ts)
    {
        return hs.control("POST", "/rooms/" + enc(room) + "/inject",
                          {{"sender", sender}, {"type", type}, {"content", content}, {"origin_server_ts", ts}})
            .body.value("event_id")
            .toString();
    }
    bool setName(const FakeAccount &who, const QString &name)
    {
        // The profile's name is mirrored into the member events of joined rooms.
        return hs.request("PUT", "/_matrix/client/v3/profile/" + enc(who.userId) + "/displayname", who.accessToken,
                          {{"displayname", name}})
                   .status == 200;
    }
    bool leave(const FakeAccount &who)
    {
        return hs.request("POST", "/_matrix/client/v3/rooms/" + enc(room) + "/leave", who.accessToken, {}).status == 200;
    }

    // Waits until Alice's client holds the event.
    bool sees(const QString &eventId)
    {
        // An empty id means the send itself failed, so it gives false at once instead of waiting
        // out the 15 seconds.
        return !eventId.isEmpty() && QTest::qWaitFor([&] { return r() && r()->timeline().find(eventId); }, 15000);
    }

    // /messages requests the server saw.
    int pagingRequests()
    {
        // Counts over the server's whole request log and for any room. A test that wants a count
        // from zero clears the log first with DELETE on "/requests".
        int n = 0;
        for (const QJsonValue &v : hs.control("GET", "/requests").body.value("requests").toArray())
            n += v.toObject().value("path").toString().contains("/messages") ? 1 : 0;
        return n;
    }
};

} // namespace quillo::test
