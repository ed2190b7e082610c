// listMessages over timelines built through the fake homeserver: which events show, edits,
// reactions, replies, threads, join notices, local echoes and undecrypted messages.
#include "TimelineScene.h"
#include "client/messages/MessageList.h"

#include <QDateTime>

using namespace quillo::client;
using namespace quillo::test;

namespace {

// Drops the join notices, so that expected lists do not depend on which member events the sync
// included.
QList<MessageItem> messagesOnly(const QList<MessageItem> &items)
{
    QList<MessageItem> out;
    for (const MessageItem &m : items)
        if (!m.system)
            out.append(m);
    return out;
}

// Returns a copy, or nothing when the id is not listed. Tests dereference the result directly
// where the id must be there, and check it first where it may be missing.
std::optional<MessageItem> byId(const QList<MessageItem> &items, const QString &id)
{
    for (const MessageItem &m : items)
        if (m.id == id)
            return m;
    return std::nullopt;
}

QStringList ids(const QList<MessageItem> &items)
{
    QStringList out;
    for (const MessageItem &m : items)
        out.append(m.id);
    return out;
}

// A plain reply has no "rel_type". A thread reply carries the same "m.in_reply_to" but under
// "m.thread", and is treated differently in the list.
QJsonObject replyTo(const QString &id)
{
    return {{"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", id}}}}}};
}

} // namespace

// The tests send events through the server, wait until the client holds the last one and then call
// listMessages afresh. A returned list is a snapshot, so it has to be fetched again after every
// change.
class TestTimelineList : public QObject
{
    Q_OBJECT

private slots:
    void withoutClientOrRoom()
    {
        // A missing client and an unknown room both give an empty list.
        QVERIFY(listMessages(nullptr, "!x:localhost").isEmpty());
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        QVERIFY(listMessages(s.client.get(), "!unknown:localhost").isEmpty());
    }

    void editsRepliesThreadsAndHiddenEvents()
    {
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        const QString m1 = s.text(s.alice, "draft");
        // Builds an edit of m1. The outer body with "* " is the fallback for clients that do not
        // know edits; the text to show is in "m.new_content", so no "* " may appear in the list.
        const auto edit = [&](const FakeAccount &who, const QJsonObject &newContent) {
            QJsonObject c = newContent;
            c.insert("body", "* " + newContent.value("body").toString());
            c.insert("m.new_content", newContent);
            c.insert("m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", m1}});
            return s.send(who, "m.room.message", c);
        };
        edit(s.alice, {{"msgtype", "m.text"}, {"body", "second"}});
        edit(s.alice, {{"msgtype", "m.text"}, {"body", "third **x**"}, {"format", "org.matrix.custom.html"},
                       {"formatted_body", "third <strong>x</strong>"}});
        // Only the original sender may edit; Bob's later "edit" changes nothing.
        edit(s.bob, {{"msgtype", "m.text"}, {"body", "hacked"}});
        // A redacted message disappears from the list without leaving a placeholder.
        const QString gone = s.text(s.bob, "regret");
        s.redact(s.bob, gone);
        // The replied-to id exists nowhere, so the reply has to be shown without its target.
        const QString unloadedReply = s.text(s.bob, "about that", replyTo("$notloaded:localhost"));
        const QString img = s.send(s.bob, "m.room.message", {{"msgtype", "m.image"}, {"body", "pic.png"}, {"url", "mxc://localhost/pic"}});
        const QString photoReply = s.text(s.alice, "nice", replyTo(img));
        const QString editedReply = s.text(s.bob, "which one?", replyTo(m1));
        const QString root = s.text(s.bob, "root");
        // The "m.in_reply_to" here is a fallback for clients without threads. The message belongs
        // to the thread of root and must not appear in the main list as a reply.
        const QString threadReply = s.text(s.alice, "in thread", {{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", root},
                                                                                              {"is_falling_back", true},
                                                                                              {"m.in_reply_to", QJsonObject{{"event_id", root}}}}}});
        s.send(s.bob, "m.room.message", {{"msgtype", "m.key.verification.request"}, {"body", "verify?"}});
        s.send(s.bob, "io.quillo.game.move", {{"body", "e4"}});
        const QString mention = s.text(s.bob, "hi Alice", {{"m.mentions", QJsonObject{{"user_ids", QJsonArray{s.alice.userId}}}}});
        const QString nonMention = s.text(s.bob, "hi all", {{"m.mentions", QJsonObject{{"room", true}}}});
        // The sixteen events sent above fit into the default limit of 30, so the first sync holds
        // them together with their targets and no paging is needed.
        QVERIFY(s.start());
        QVERIFY(s.sees(nonMention));

        const QList<MessageItem> list = messagesOnly(listMessages(s.client.get(), s.room));
        // Eight of the sixteen remain. The three edits, the redacted message and its redaction,
        // the thread reply, the verification request and the game move are left out.
        QCOMPARE(ids(list), (QStringList{m1, unloadedReply, img, photoReply, editedReply, root, mention, nonMention}));

        const MessageItem &edited = list[0];
        QCOMPARE(edited.body, "third **x**");
        QCOMPARE(edited.formattedBody, "third <strong>x</strong>");
        QVERIFY(edited.edited);
        // An edit changes the text but not the time, so the message keeps its place.
        QCOMPARE(edited.ts, s.r()->timeline().find(m1)->originServerTs);
        QVERIFY(edited.isMe);
        QCOMPARE(edited.sender, s.alice.userId);
        QVERIFY(!byId(list, root)->edited);

        // Without the target the name falls back to "message" and the excerpt stays empty; the id
        // is kept.
        QCOMPARE(byId(list, unloadedReply)->replyTo, (ReplyRef{"$notloaded:localhost", "message", ""}));
        QCOMPARE(byId(list, photoReply)->replyTo, (ReplyRef{img, "Bob", "📷 Photo"}));
        // The excerpt is the replied-to message as it reads now; a bare user id shows its localpart.
        QCOMPARE(byId(list, editedReply)->replyTo, (ReplyRef{m1, "alice", "third **x**"}));
        QVERIFY(!byId(list, mention)->replyTo);

        const auto rootItem = byId(list, root);
        QVERIFY(rootItem->threadSummary);
        QCOMPARE(rootItem->threadSummary->count, 1);
        // The hidden thread reply is still counted at its root and gives the summary its time.
        QCOMPARE(rootItem->threadSummary->latestTs, s.r()->timeline().find(threadReply)->originServerTs);
        QVERIFY(!byId(list, img)->threadSummary);

        QCOMPARE(byId(list, img)->senderName, "Bob");
        QVERIFY(byId(list, img)->attachment);
        QVERIFY(byId(list, mention)->mentionsMe);
        // Addressing the whole room does not count as mentioning Alice; her id has to be in
        // "user_ids".
        QVERIFY(!byId(list, nonMention)->mentionsMe);
    }

    void reactionsCountWithdrawAndOrder()
    {
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        const QString target = s.text(s.bob, "react to me");
        QVERIFY(s.start());
        QVERIFY(s.sees(target));
        // Lists the room anew on each call, so it reflects what has been synced by then.
        const auto reactions = [&] { return byId(listMessages(s.client.get(), s.room), target)->reactions; };

        const QString mineUp = s.react(s.alice, target, "👍");
        const QString bobUp = s.react(s.bob, target, "👍");
        s.react(s.bob, target, "❤️");
        s.react(s.bob, target, "🎉");
        const QString mineSmile = s.react(s.alice, target, "😀");
        s.redact(s.alice, mineSmile);
        // The marker is sent after the reactions and the redaction. Once the client holds it, the
        // earlier events have arrived as well.
        QVERIFY(s.sees(s.text(s.bob, "sync marker 1")));
        // Two thumbs put that key first, and it is marked as mine because Alice is one of the two.
        // The hearts and the party key tie at 1 and keep their order; the withdrawn smile is gone.
        QCOMPARE(reactions(), (QList<ReactionItem>{{"👍", 2, true}, {"❤️", 1, false}, {"🎉", 1, false}}));

        // Withdrawing mine leaves Bob's; the key keeps its place among equal counts.
        s.redact(s.alice, mineUp);
        QVERIFY(s.sees(s.text(s.bob, "sync marker 2")));
        QCOMPARE(reactions(), (QList<ReactionItem>{{"👍", 1, false}, {"❤️", 1, false}, {"🎉", 1, false}}));

        // Takes away the last thumb, so the key goes altogether.
        s.redact(s.bob, bobUp);
        QVERIFY(s.sees(s.text(s.bob, "sync marker 3")));
        QCOMPARE(reactions(), (QList<ReactionItem>{{"❤️", 1, false}, {"🎉", 1, false}}));
    }

    void joinNoticesOnlyForRealJoins()
    {
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        QVERIFY(s.hs.join(s.carol, s.room));
        // A rename makes a new member event that says "join" again. It must not be taken for
        // another arrival, and leaving gives no notice either, so these four steps add two
        // notices.
        QVERIFY(s.setName(s.carol, "Carol"));
        QVERIFY(s.leave(s.carol));
        QVERIFY(s.hs.join(s.carol, s.room));
        QVERIFY(s.sees(s.text(s.bob, "marker")));

        QList<MessageItem> notices;
        for (const MessageItem &m : listMessages(s.client.get(), s.room))
            if (m.system)
                notices.append(m);
        // Alice created, Bob joined (his rename in setUp gives none), Carol joined twice.
        QStringList senders;
        for (const MessageItem &m : notices)
            senders.append(m.sender);
        QCOMPARE(senders, (QStringList{s.alice.userId, s.bob.userId, s.carol.userId, s.carol.userId}));
        for (const MessageItem &m : notices) {
            // Holds for Alice's own join too: a notice is not treated as a message of hers.
            QVERIFY(!m.isMe);
            QVERIFY(m.ts > 0);
            QCOMPARE(m.body, m.senderName + " joined the room");
        }
        QCOMPARE(notices[1].senderName, "Bob");
        // Named by the member's current display name, also the notice from before the rename.
        QCOMPARE(notices[2].senderName, "Carol");
        QCOMPARE(notices[3].senderName, "Carol");
    }

    void localEchoStates()
    {
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        // A pattern, since the room id and the transaction id in the path vary.
        const QString sendPath = "/rooms/.*/send/m.room.message/";

        QVERIFY(s.hs.injectFault(sendPath, FakeHomeserver::Fault::ServerError, 1, 0, "PUT"));
        // The client's send returns the local id. The echo is listed under it, and the real event
        // later carries it as its transactionId.
        const QString failed = s.client->send(s.room, "m.room.message", {{"msgtype", "m.text"}, {"body", "doomed"}});
        // A single server error is enough here because the scene turns automatic retries down.
        QVERIFY(QTest::qWaitFor([&] { const auto m = byId(listMessages(s.client.get(), s.room), failed); return m && m->status == "failed"; }, 15000));

        // Echoes come last, in the order they were sent, after newer messages from others.
        QVERIFY(s.sees(s.text(s.bob, "meanwhile")));
        // Holds the request for 3 seconds, which leaves time to look at the echo while it is still
        // being sent.
        QVERIFY(s.hs.injectFault(sendPath, FakeHomeserver::Fault::Hang, 1, 3000, "PUT"));
        const QString slow = s.client->send(s.room, "m.room.message", {{"msgtype", "m.text"}, {"body", "slow"}});
        // A verification request on its way is no message either.
        const QString request = s.client->send(s.room, "m.room.message", {{"msgtype", "m.key.verification.request"}, {"body", "verify?"}});
        QList<MessageItem> list = listMessages(s.client.get(), s.room);
        QVERIFY(!byId(list, request));
        // Guards the index size() - 2 below; a failed QVERIFY leaves the test before it is used.
        QVERIFY(list.size() >= 3);
        // "doomed" failed before "meanwhile" was sent, yet it comes after it and directly before
        // "slow".
        QCOMPARE(list[list.size() - 2].id, failed);
        QCOMPARE(list.last().id, slow);
        QCOMPARE(list.last().status, "sending");
        QCOMPARE(list.last().body, "slow");
        QVERIFY(list.last().isMe);

        // Once the server has it, the echo gives way to the real event.
        QString slowId;
        // The event's id is not known beforehand, so the real event is found by the local id it
        // carries as its transaction id.
        QVERIFY(QTest::qWaitFor([&] {
            for (const auto &e : s.r()->timeline().events())
                if (e.transactionId == slow)
                    slowId = e.eventId;
            return !slowId.isEmpty();
        }, 15000));
        list = listMessages(s.client.get(), s.room);
        QVERIFY(!byId(list, slow));
        // A message the server has confirmed carries no status, and the count below makes sure it
        // is listed once, not beside its echo.
        QCOMPARE(byId(list, slowId)->status, QString());
        QCOMPARE(ids(list).count(slowId), 1);

        // The injected error was meant for one request, so this attempt goes through. The status
        // changes to "sending" at once, and the echo vanishes when the real event takes its place.
        QVERIFY(s.client->sendQueue().retry(failed));
        QCOMPARE(byId(listMessages(s.client.get(), s.room), failed)->status, "sending");
        QVERIFY(QTest::qWaitFor([&] { return !byId(listMessages(s.client.get(), s.room), failed); }, 15000));
    }

    void undecryptedShowDecryptingThenLocked()
    {
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        const qint64 ts = QDateTime::currentMSecsSinceEpoch() - 5000;
        const QString waiting = s.inject(s.bob.userId, "m.room.encrypted", {{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "x"}}, ts);
        QVERIFY(s.start()); // no encryption on this device: nothing is decrypted
        QVERIFY(s.sees(waiting));

        // The third argument stands in for the current time, so the test can move along the
        // waiting period without sleeping. Up to 30 seconds after the event's timestamp it still
        // reads "Decrypting…"; at 31 seconds it is locked.
        MessageItem m = *byId(listMessages(s.client.get(), s.room, ts + 30000), waiting);
        QVERIFY(m.encrypted);
        QVERIFY(!m.locked);
        QCOMPARE(m.body, "Decrypting…");
        QCOMPARE(m.senderName, "Bob");
        m = *byId(listMessages(s.client.get(), s.room, ts + 31000), waiting);
        QVERIFY(m.locked);
        // Locked by waiting too long, not by a reason that rules the key out, so it does not count
        // as permanent.
        QVERIFY(!m.lockedPermanent);
        QCOMPARE(m.body, "🔒 This message can't be decrypted on this device");
    }

    void failedDecryptionShowsReason()
    {
        TimelineScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        // The events get this timestamp and the list is made for the same moment, so their age is
        // 0. Whatever is locked is locked because of its reason, not because the waiting period
        // ran out.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto encrypted = [&](const QJsonObject &extra) {
            QJsonObject c{{"algorithm", "test"}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                c.insert(it.key(), it.value());
            return s.inject(s.bob.userId, "m.room.encrypted", c, now);
        };
        // One code is written in capitals and the next in lower case, and both find their text, so
        // matching does not depend on case.
        const QString notJoined = encrypted({{"test_reason", "HISTORICAL_MESSAGE_USER_NOT_JOINED"}});
        const QString historical = encrypted({{"test_reason", "historical_message_no_key_backup"}});
        const QString clear = encrypted({{"clear", QJsonObject{{"msgtype", "m.text"}, {"body", "secret"}}}});
        // Decryption succeeds here and for the next event; just the sender trust is lower, so the
        // text shows along with a warning.
        const QString forwarded = encrypted({{"clear", QJsonObject{{"msgtype", "m.text"}, {"body", "second hand"}}},
                                             {"test_trust", int(quillo::matrix::SenderTrust::Unauthenticated)}});
        const QString unsignedDevice = encrypted({{"clear", QJsonObject{{"msgtype", "m.text"}, {"body", "odd device"}}},
                                                  {"test_trust", int(quillo::matrix::SenderTrust::UnsignedDevice)}});
        // The scene makes the client the seam's parent, which deletes it later.
        QVERIFY(s.start(new ReasonSeam));
        QVERIFY(s.sees(unsignedDevice));

        const QList<MessageItem> list = listMessages(s.client.get(), s.room, now);
        auto m = byId(list, notJoined);
        // A message from before the join stays out of reach for good, while one missing from the
        // backup may still be recovered with the recovery code. That is why only the first is
        // permanent.
        QVERIFY(m->locked && m->lockedPermanent);
        QCOMPARE(m->body, "🔒 Sent before you joined — not available");
        m = byId(list, historical);
        QVERIFY(m->locked && !m->lockedPermanent);
        QCOMPARE(m->body, "🔒 Sent before you set up this device — restore your recovery code (Settings → Security) to try to recover it");
        m = byId(list, clear);
        // The flag encrypted says how the message was sent, so it stays set after a successful
        // decryption.
        QVERIFY(m->encrypted && !m->locked);
        QCOMPARE(m->body, "secret");
        // Without "test_trust" the seam reports Authentic, which gives no warning.
        QCOMPARE(m->senderWarning, "");
        // A decrypted message whose sender is not vouched for says so.
        QCOMPARE(byId(list, forwarded)->senderWarning,
                 "The authenticity of this encrypted message can’t be guaranteed on this device.");
        QCOMPARE(byId(list, unsignedDevice)->senderWarning, "Encrypted by a device not verified by its owner.");
    }
};

QTEST_GUILESS_MAIN(TestTimelineList)
#include "tst_timeline_list.moc"
