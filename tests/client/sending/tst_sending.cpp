// Writing messages against the fake homeserver: what goes over the wire for messages, replies,
// threads, edits, reactions and attachments; deletion shown at once; failed, retried and
// cancelled sends.
#include "SendingScene.h"
#include "client/messages/AttachmentSend.h"
#include "client/messages/MessageList.h"
#include "client/messages/Reactions.h"
#include "client/messages/SendControl.h"
#include "client/messages/SendMessages.h"
#include "matrix/crypto/Attachment.h"

#include <QBuffer>
#include <QImage>

using namespace quillo::client;
using namespace quillo::test;
using quillo::matrix::Result;
using quillo::matrix::VoidResult;

namespace {

// Encodes a real picture in memory, so its size can be read back from the bytes. The format is
// named because a buffer has no file suffix to tell it from.
QByteArray png(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

QString mediaId(const QString &mxc)
{
    return mxc.section('/', -1);
}

} // namespace

class TestSending : public QObject {
    Q_OBJECT

    // Sends through `op` and answers the event id (empty on failure, with the error in *error).
    template <typename Op> QString sent(Op op, QString *error = nullptr)
    {
        Answer<Result<QString>> a;
        // The callback answers `a`, which turns the asynchronous send into a blocking one for the
        // test.
        op(SendDone(a.callback()));
        // Running out of time also gives an empty id but leaves *error untouched, so an error text
        // shows that the send really was answered with a failure.
        if (!a.wait())
            return {};
        if (error && !a.value->ok())
            *error = a.value->error->message();
        return a.value->ok() ? a.value->value : QString();
    }

private slots:
    // Each step reads the event back from the server, so the contents are checked as they were
    // sent and not as the client shows them.
    void contentsOfMessagesRepliesThreadsAndEdits()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        const QString root
            = s.send(s.bob, s.room, "m.room.message", { { "msgtype", "m.text" }, { "body", "root" } });
        QVERIFY(s.start());
        // The reply and the thread below refer to this message, so it must be in the timeline
        // first.
        QVERIFY(s.sees(s.room, root));
        auto *c = s.client.get();

        const QString msg = sent([&](SendDone d) { sendMessage(c, s.room, "hello **you**", d); });
        QVERIFY(!msg.isEmpty());
        QJsonObject content = s.clearContent(s.room, msg);
        // The body keeps the markdown as typed; only formatted_body holds the rendered HTML.
        QCOMPARE(content.value("body").toString(), "hello **you**");
        QVERIFY(content.value("formatted_body").toString().contains("<strong>you</strong>"));

        // A reply quotes nothing: the text as it is, the relation only.
        const QString reply = sent([&](SendDone d) { sendReply(c, s.room, root, "agreed", d); });
        content = s.clearContent(s.room, reply);
        QCOMPARE(content.value("body").toString(), "agreed");
        // "agreed" has no markup, so an HTML version would add nothing and is left out.
        QVERIFY(!content.contains("formatted_body"));
        // The whole relation is compared, so a stray thread or fallback key would fail here.
        QCOMPARE(content.value("m.relates_to").toObject(),
            (QJsonObject { { "m.in_reply_to", QJsonObject { { "event_id", root } } } }));

        // The first thread message continues the root, the next one the newest reply.
        const QString first = sent([&](SendDone d) { sendThreadMessage(c, s.room, root, "first", d); });
        // is_falling_back marks the reply part as a help for clients without threads, not as a
        // reply that the user chose.
        const QJsonObject firstRel { { "rel_type", "m.thread" }, { "event_id", root },
            { "is_falling_back", true }, { "m.in_reply_to", QJsonObject { { "event_id", root } } } };
        QCOMPARE(s.clearContent(s.room, first).value("m.relates_to").toObject(), firstRel);
        // The next thread message points at the newest reply, so `first` has to arrive before
        // `second` is sent.
        QVERIFY(s.sees(s.room, first));
        const QString second = sent([&](SendDone d) { sendThreadMessage(c, s.room, root, "second", d); });
        QCOMPARE(s.clearContent(s.room, second)
                     .value("m.relates_to")
                     .toObject()
                     .value("m.in_reply_to")
                     .toObject()
                     .value("event_id")
                     .toString(),
            first);

        const QString edit = sent([&](SendDone d) { editMessage(c, s.room, msg, "hello **all**", d); });
        content = s.clearContent(s.room, edit);
        const QJsonObject inner = content.value("m.new_content").toObject();
        // The outer text, with its star, is for clients that do not know edits; others show
        // m.new_content. The star goes only into the plain body: formatted_body is the same in
        // both places.
        QCOMPARE(content.value("body").toString(), "* hello **all**");
        QCOMPARE(inner.value("body").toString(), "hello **all**");
        QVERIFY(inner.value("formatted_body").toString().contains("<strong>all</strong>"));
        QCOMPARE(content.value("formatted_body"), inner.value("formatted_body"));
        QCOMPARE(content.value("m.relates_to").toObject(),
            (QJsonObject { { "rel_type", "m.replace" }, { "event_id", msg } }));
    }

    // An edit mentions at the top level only the users it adds (others would notify them again);
    // the full set stays in m.new_content.
    void editsMentionOnlyAddedUsers()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        s.send(s.bob, s.room, "m.room.message", { { "msgtype", "m.text" }, { "body", "here" } });
        QVERIFY(s.start());
        auto *c = s.client.get();
        // A missing m.mentions also reads as an empty list, so tests that care about the
        // difference check for the key separately.
        const auto mentions = [](const QJsonObject &content) {
            return content.value("m.mentions").toObject().value("user_ids").toArray();
        };
        const QJsonArray bob { s.bob.userId };

        const QString msg = sent([&](SendDone d) { sendMessage(c, s.room, "hello", d); });
        // The edit is compared with the message it changes, so the original must be known here.
        QVERIFY(s.sees(s.room, msg));
        const QString first
            = sent([&](SendDone d) { editMessage(c, s.room, msg, "hello " + s.bob.userId, d); });
        QJsonObject content = s.clearContent(s.room, first);
        // The original mentions nobody and the edit mentions Bob, so Bob is new and appears in
        // both places.
        QCOMPARE(mentions(content), bob);
        QCOMPARE(mentions(content.value("m.new_content").toObject()), bob);
        // Without this wait the second edit could still be compared with the original, and Bob
        // would count as new again.
        QVERIFY(s.sees(s.room, first));

        // Bob is already mentioned by the latest version: nobody new, and an explicit empty set so
        // that nobody is notified by the text either.
        const QString second
            = sent([&](SendDone d) { editMessage(c, s.room, msg, "hello again " + s.bob.userId, d); });
        content = s.clearContent(s.room, second);
        // The key itself is tested first, because mentions() gives the same empty list when it is
        // absent.
        QVERIFY(content.contains("m.mentions"));
        QVERIFY(mentions(content).isEmpty());
        QCOMPARE(mentions(content.value("m.new_content").toObject()), bob);
    }

    // A reaction is sent as a plain m.reaction even in the encrypted room, and the same call made
    // again withdraws it.
    void reactionsGoOutInTheClearAndToggle()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        auto *c = s.client.get();
        const QString target = sent([&](SendDone d) { sendMessage(c, s.secret, "vote here", d); });
        // Shows that messages in this room do get encrypted, so the clear reaction below is an
        // exception and not a gap in the setup.
        QCOMPARE(s.stored(s.secret, target).value("type").toString(), "m.room.encrypted");
        QVERIFY(s.sees(s.secret, target));

        Answer<VoidResult> add;
        toggleReaction(c, s.secret, target, "👍", add.callback());
        QVERIFY(add.wait());
        QVERIFY(add.value->ok());
        // myReaction() gives the event id of Alice's own reaction, or an empty string; the id is
        // needed below to look up the stored event.
        QTRY_VERIFY_WITH_TIMEOUT(!myReaction(*c, s.secret, target, "👍").isEmpty(), 15000);
        const QString reaction = myReaction(*c, s.secret, target, "👍");
        const QJsonObject stored = s.stored(s.secret, reaction);
        QCOMPARE(stored.value("type").toString(), "m.reaction");
        QCOMPARE(stored.value("content").toObject().value("m.relates_to").toObject(),
            (QJsonObject { { "rel_type", "m.annotation" }, { "event_id", target }, { "key", "👍" } }));

        // Withdrawing redacts it, and it is gone here before the server answers.
        Answer<VoidResult> withdraw;
        toggleReaction(c, s.secret, target, "👍", withdraw.callback());
        // Checked straight after the call, before any answer can be handled, so this is the
        // client's own doing.
        QVERIFY(myReaction(*c, s.secret, target, "👍").isEmpty());
        QVERIFY(withdraw.wait());
        QVERIFY(withdraw.value->ok());
        // A redacted event stays on the server, but its content is emptied.
        QVERIFY(s.stored(s.secret, reaction).value("content").toObject().isEmpty());
        // Two toggles but one send: the second one was a redaction.
        QCOMPARE(s.requests("/send/m.reaction/").size(), 1);
    }

    // My edits and reactions show before the server's copies come back, and taking back a
    // reaction already on its way never sends it twice: it is redacted once it has an id.
    void pendingEditsAndReactionsShowAtOnce()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        auto *c = s.client.get();
        const QString target = sent([&](SendDone d) { sendMessage(c, s.room, "first words", d); });
        QVERIFY(s.sees(s.room, target));
        // Builds the message list anew on each call, so every check sees the current state. If the
        // target is missing, the default item makes the comparison fail.
        auto shown = [&] {
            for (const MessageItem &m : listMessages(c, s.room))
                if (m.id == target)
                    return m;
            return MessageItem {};
        };

        // Must be in place before the edit is sent; it keeps the edit unanswered while the list is
        // checked.
        QVERIFY(s.hs.injectFault("/send/m.room.message/", FakeHomeserver::Fault::Hang, 1, 2000));
        Answer<Result<QString>> edit;
        editMessage(c, s.room, target, "better words", edit.callback());
        QCOMPARE(shown().body, "better words");
        QVERIFY(shown().edited);
        // The pending edit changes the message in place and keeps its id, instead of being listed
        // as a message of its own.
        QCOMPARE(shown().id, target);

        // On the wire (the server sits on it): shown as mine; a second click takes it back.
        QVERIFY(s.hs.injectFault("/send/m.reaction/", FakeHomeserver::Fault::Hang, 1, 2000));
        Answer<VoidResult> add, back;
        toggleReaction(c, s.room, target, "👍", add.callback());
        // The reaction is the newest echo, hence last(). A room sends one event at a time, so it
        // reaches the wire only after the edit ahead of it has been answered.
        QTRY_COMPARE_WITH_TIMEOUT(c->sendQueue().echoes(s.room).last().status, "sending", 15000);
        QCOMPARE(shown().reactions, QList<ReactionItem>({ { "👍", 1, true } }));
        toggleReaction(c, s.room, target, "👍", back.callback());
        QVERIFY(shown().reactions.isEmpty());
        // Only the withdrawal has to succeed; what the first call answers after being taken back
        // is left open.
        QVERIFY(add.wait() && back.wait());
        QVERIFY(back.value->ok());

        // Sent, not yet back through sync: the same.
        c->syncLoop().stop();
        // With the sync stopped, the next reaction gets its id from the send's answer alone, and
        // no copy reaches the timeline.
        Answer<VoidResult> party, noParty;
        toggleReaction(c, s.room, target, "🎉", party.callback());
        QCOMPARE(shown().reactions, QList<ReactionItem>({ { "🎉", 1, true } }));
        // From here on the reaction has an id, so taking it back can redact it directly.
        QVERIFY(party.wait());
        toggleReaction(c, s.room, target, "🎉", noParty.callback());
        QVERIFY(shown().reactions.isEmpty());
        QVERIFY(noParty.wait());
        QVERIFY(noParty.value->ok());
        c->startSync();

        QVERIFY(edit.wait());
        // One send for each emoji, though each was toggled twice; the two redactions below match
        // them one to one.
        QCOMPARE(s.requests("/send/m.reaction/").size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(s.requests("/redact/").size(), 2, 15000);
        // Once the sync has replaced the local echoes, the list must look the same as before: the
        // edited text and no reactions.
        QTRY_VERIFY_WITH_TIMEOUT(
            c->sendQueue().echoes(s.room).isEmpty() && shown().reactions.isEmpty() && shown().body == "better words",
            15000);
        QVERIFY(myReaction(*c, s.room, target, "👍").isEmpty());
    }

    // Covers both outcomes of a delete: a refusal has to restore the message in full, a success
    // has to last.
    void deleteShowsAtOnceAndComesBackWhenRefused()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        auto *c = s.client.get();
        const QString msg = sent([&](SendDone d) { sendMessage(c, s.room, "regret", d); });
        QVERIFY(s.sees(s.room, msg));

        // Refuses one request only; the second delete below goes through.
        QVERIFY(s.hs.injectFault("/redact/", FakeHomeserver::Fault::ServerError));
        Answer<VoidResult> refused;
        deleteMessage(c, s.room, msg, refused.callback());
        // No answer has been handled yet, so the mark is set by the client in advance.
        QVERIFY(s.roomOf(s.room)->timeline().find(msg)->redacted);
        QVERIFY(refused.wait());
        QVERIFY(!refused.value->ok());
        QVERIFY(!s.roomOf(s.room)->timeline().find(msg)->redacted);
        // The text must come back as well as the flag, so the content may not be lost while the
        // delete is under way.
        QCOMPARE(s.roomOf(s.room)->timeline().find(msg)->content.value("body").toString(), "regret");

        Answer<VoidResult> done;
        deleteMessage(c, s.room, msg, done.callback());
        QVERIFY(s.roomOf(s.room)->timeline().find(msg)->redacted);
        QVERIFY(done.wait());
        QVERIFY(done.value->ok());
        // The server has really emptied the event, so the mark is no longer just an assumption.
        QVERIFY(s.stored(s.room, msg).value("content").toObject().isEmpty());
        // The server's own redaction, when it comes back, keeps it deleted.
        QTest::qWait(300);
        QVERIFY(s.roomOf(s.room)->timeline().find(msg)->redacted);
    }

    // The message is already stored when its send is reported as failed, so a retry under a new
    // transaction id would store it twice.
    void failedSendStaysFailedAndRetryIsStoredOnce()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        auto *c = s.client.get();
        // Stored by the server, answer lost (twice: the network layer resends once on its own);
        // no sync brings it back meanwhile.
        c->syncLoop().stop();
        QVERIFY(s.hs.injectFault("/send/m.room.message/", FakeHomeserver::Fault::DropAfter, 2));
        QString error;
        QVERIFY(sent([&](SendDone d) { sendMessage(c, s.room, "lost answer", d); }, &error).isEmpty());
        // A non-empty error rules out that sent() merely ran out of time.
        QVERIFY(!error.isEmpty());
        const QList<quillo::matrix::LocalEcho> echoes = c->sendQueue().echoes(s.room);
        // The failed message stays in the queue, which is what makes retrying possible.
        QCOMPARE(echoes.size(), 1);
        QCOMPARE(echoes.first().status, "not_sent");
        // The transaction id names the message for the retry and lets the server recognise it.
        const QString txn = echoes.first().txnId;

        // A server error passes through with its code.
        QVERIFY(s.hs.injectFault("/send/m.room.message/", FakeHomeserver::Fault::ServerError));
        QVERIFY(sent([&](SendDone d) { sendMessage(c, s.room, "refused", d); }, &error).isEmpty());
        QVERIFY2(error.contains("M_UNKNOWN"), qPrintable(error));

        // The server answers with the id of the event it stored the first time. Both lost attempts
        // and this one carry the same transaction id, yet the count below is 1.
        const QString id = sent([&](SendDone d) { retrySend(c, s.room, txn, d); });
        QVERIFY(!id.isEmpty());
        QCOMPARE(s.hs.txnCount(txn, s.room), 1);
        // Resumed only now, so the id above can have come from nowhere but the retry's answer.
        c->startSync();
        QVERIFY(s.sees(s.room, id));
        int copies = 0;
        // Counts by text, so a second copy under another event id would be found too.
        for (const quillo::matrix::RoomEvent &e : s.roomOf(s.room)->timeline().events())
            copies += e.content.value("body").toString() == "lost answer";
        QCOMPARE(copies, 1);
    }

    // Goes through the states of a send: on the wire it cannot be taken back, while queued, failed
    // or encrypting it can.
    void cancelOnlyWhileNotOnTheWire()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        auto *c = s.client.get();
        // find() gives null once an echo has been removed, whether by cancelling or by delivery;
        // both read as "gone".
        auto statusOf = [&](const QString &txn) {
            const auto *e = c->sendQueue().find(txn);
            return e ? e->status : QString("gone");
        };

        // Keeps the first message on the wire for 1.5 s, so the second has to queue behind it.
        QVERIFY(s.hs.injectFault("/send/m.room.message/", FakeHomeserver::Fault::Hang, 1, 1500));
        const QString onWire
            = c->send(s.room, "m.room.message", { { "msgtype", "m.text" }, { "body", "a" } });
        const QString waiting
            = c->send(s.room, "m.room.message", { { "msgtype", "m.text" }, { "body", "b" } });
        QCOMPARE(statusOf(onWire), "sending");
        QCOMPARE(statusOf(waiting), "queued");
        cancelSend(c, s.room, onWire);
        // An unknown id is ignored and must not touch the other entries.
        cancelSend(c, s.room, "no-such-id");
        // The server may already have the message, so cancelling leaves it alone.
        QCOMPARE(statusOf(onWire), "sending");
        cancelSend(c, s.room, waiting);
        QCOMPARE(statusOf(waiting), "gone");
        // This time "gone" means delivered: the echo leaves the queue once the send is through.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(onWire), "gone", 15000);

        // Failed, and still encrypting: both can go.
        QVERIFY(s.hs.injectFault("/send/m.room.message/", FakeHomeserver::Fault::ServerError));
        const QString failed
            = c->send(s.room, "m.room.message", { { "msgtype", "m.text" }, { "body", "c" } });
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(failed), "not_sent", 15000);
        cancelSend(c, s.room, failed);
        QCOMPARE(statusOf(failed), "gone");

        // The seam now keeps the answer back, so the next message stays at "encrypting" until
        // release().
        s.seam->hold = true;
        const QString sealing
            = c->send(s.secret, "m.room.message", { { "msgtype", "m.text" }, { "body", "d" } });
        QCOMPARE(statusOf(sealing), "encrypting");
        cancelSend(c, s.secret, sealing);
        QCOMPARE(statusOf(sealing), "gone");
        // The encryption finishes after the cancel; its late answer must not bring the message
        // back.
        s.seam->release();
        // Leaves time for a wrongly sent message to reach the server; without it the count of 0
        // would prove little.
        QTest::qWait(200);
        QCOMPARE(s.hs.txnCount(sealing), 0);
    }

    // Supplies the rows for attachmentContents(), which Qt runs once for each of them.
    void attachmentContents_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QJsonObject>("expected"); // without info

        // Without a caption the body is the file name, and there is no separate filename key.
        const QJsonObject named { { "msgtype", "m.file" }, { "body", "a.bin" } };
        QTest::newRow("no caption") << "application/zip" << QByteArray("zz") << "" << named;
        // A caption of spaces and line breaks only is treated as none.
        QTest::newRow("blank caption") << "application/zip" << QByteArray("zz") << "  \n" << named;
        // The caption is trimmed, so " look " becomes "look", and the file name moves to its own
        // key. The msgtype follows the first part of the MIME type.
        QTest::newRow("plain caption")
            << "video/mp4" << QByteArray("v") << " look "
            << QJsonObject { { "msgtype", "m.video" }, { "body", "look" }, { "filename", "a.bin" } };
        // The rendered HTML goes out without a surrounding paragraph tag.
        QTest::newRow("markdown caption")
            << "audio/ogg" << QByteArray("a") << "**word**"
            << QJsonObject { { "msgtype", "m.audio" }, { "body", "**word**" }, { "filename", "a.bin" },
                   { "format", "org.matrix.custom.html" }, { "formatted_body", "<strong>word</strong>" } };
        // Escaping alone turns "<" into "&lt;", but that is no markup, so no formatted_body is
        // expected.
        QTest::newRow("escaped caption")
            << "image/png" << QByteArray("not a picture") << "a < b"
            << QJsonObject { { "msgtype", "m.image" }, { "body", "a < b" }, { "filename", "a.bin" } };
    }

    void attachmentContents()
    {
        QFETCH(QString, mime);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, caption);
        QFETCH(QJsonObject, expected);
        QJsonObject c = attachmentContent({ "a.bin", mime, bytes }, caption);
        // take() also removes the key, so the comparison below sees the content without info.
        const QJsonObject info = c.take("info").toObject();
        QCOMPARE(c, expected);
        // A picture that does not decode goes without its size.
        QCOMPARE(info, (QJsonObject { { "mimetype", mime }, { "size", int(bytes.size()) } }));
    }

    // The same call in both rooms: in the plain one the file is uploaded as it is, in the
    // encrypted one as ciphertext, with what is needed to open it inside the message.
    void attachmentPlainAndEncrypted()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        auto *c = s.client.get();

        // The odd sizes differ, so a swap of width and height would show: w must be 3 and h must
        // be 2.
        const QByteArray picture = png(3, 2);
        const QString plainId = sent([&](SendDone d) {
            sendAttachment(c, s.room, { "pic.png", "image/png", picture }, "**word**", d);
        });
        QVERIFY(!plainId.isEmpty());
        QJsonObject content = s.clearContent(s.room, plainId);
        QCOMPARE(content.value("body").toString(), "**word**");
        QCOMPARE(content.value("filename").toString(), "pic.png");
        QCOMPARE(content.value("formatted_body").toString(), "<strong>word</strong>");
        QCOMPARE(content.value("info").toObject(),
            (QJsonObject {
                { "mimetype", "image/png" }, { "size", int(picture.size()) }, { "w", 3 }, { "h", 2 } }));
        // Fetches the upload by the id in the message, which proves that the message points at
        // these very bytes.
        QJsonObject media = s.hs.control("GET", "/media/" + mediaId(content.value("url").toString())).body;
        QCOMPARE(media.value("content_type").toString(), "image/png");
        QCOMPARE(media.value("filename").toString(), "pic.png");
        QCOMPARE(QByteArray::fromBase64(media.value("data_b64").toString().toLatin1()), picture);

        // 25 bytes repeated 8 times, 200 in all.
        const QByteArray secretBytes = QByteArray("the plans, in full detail").repeated(8);
        const QString sealedId = sent([&](SendDone d) {
            sendAttachment(c, s.secret, { "plans.txt", "text/plain", secretBytes }, {}, d);
        });
        QVERIFY(!sealedId.isEmpty());
        QCOMPARE(s.stored(s.secret, sealedId).value("type").toString(), "m.room.encrypted");
        content = s.clearContent(s.secret, sealedId);
        QCOMPARE(content.value("msgtype").toString(), "m.file");
        QCOMPARE(content.value("body").toString(), "plans.txt");
        // An encrypted attachment has a `file` object in place of the plain url; a url at the top
        // level would leave out how to decrypt it.
        QVERIFY(!content.contains("url"));
        const QJsonObject file = content.value("file").toObject();
        QCOMPARE(file.value("v").toString(), "v2");
        QVERIFY(file.value("url").toString().startsWith("mxc://"));
        media = s.hs.control("GET", "/media/" + mediaId(file.value("url").toString())).body;
        // The real type and name appear only inside the encrypted message, so the upload itself
        // gives neither away.
        QCOMPARE(media.value("content_type").toString(), "application/octet-stream");
        // isNull() wants an explicit null; a key that is absent reads as undefined and would fail.
        QVERIFY(media.value("filename").isNull());
        const QByteArray uploaded = QByteArray::fromBase64(media.value("data_b64").toString().toLatin1());
        // The cipher adds no padding, so 200 bytes stay 200; the next check makes sure they were
        // changed at all.
        QCOMPARE(uploaded.size(), secretBytes.size());
        QVERIFY(uploaded != secretBytes);
        // Uses the real attachment decryption, with the `file` object from the message as its only
        // other input; the seam wraps just the event.
        const auto opened = quillo::matrix::crypto::decryptAttachment(uploaded, file);
        QVERIFY(opened.ok());
        QCOMPARE(opened.value(), secretBytes);
    }

    void stalledUploadFails()
    {
        SendingScene s;
        QVERIFY2(s.setUp(), qPrintable(s.hs.errorString()));
        QVERIFY(s.start());
        // The server stays silent for 4 s, while the client is given 400 ms and the test waits 3
        // s. An answer in time can therefore only come from the client's own limit.
        QVERIFY(s.hs.injectFault("/upload", FakeHomeserver::Fault::Hang, 1, 4000));
        Answer<Result<QString>> a;
        sendAttachment(
            s.client.get(), s.room, { "f.bin", "application/octet-stream", "x" }, {}, a.callback(), 400);
        QVERIFY(a.wait(3000));
        QVERIFY(!a.value->ok());
        QCOMPARE(a.value->error->kind, quillo::matrix::MatrixError::Kind::Timeout);
        // A failed upload leaves no echo behind, so there is no message in the room's queue to
        // retry or cancel.
        QVERIFY(s.client->sendQueue().echoes(s.room).isEmpty());
    }
};

QTEST_MAIN(TestSending)
#include "tst_sending.moc"
