// The pure pieces of a message record: reaction order, attachment info, reply excerpts and
// names, game records.
#include "client/messages/MessageDerivation.h"
#include "matrix/Client.h"
#include "matrix/store/SyncStore.h"

#include <QJsonArray>
#include <QTest>

using namespace quillo::client;
using quillo::matrix::Reaction;

// QTest keeps table cells in QVariant, so the types used in addColumn and QFETCH are declared as
// metatypes.
Q_DECLARE_METATYPE(QList<Reaction>)
Q_DECLARE_METATYPE(QList<ReactionItem>)
Q_DECLARE_METATYPE(std::optional<AttachmentInfo>)
Q_DECLARE_METATYPE(std::optional<GameRecord>)

class TestMessageDerivation : public QObject
{
    Q_OBJECT

    std::unique_ptr<quillo::matrix::Client> m_client;

private slots:
    // The client is never started and its store lives in memory. It serves the attachment rows,
    // which need a homeserver address to turn mxc addresses into https ones; the trailing slash
    // given here must not appear doubled in the results.
    void initTestCase()
    {
        quillo::matrix::ClientConfig cfg;
        cfg.homeserver = QUrl("https://hs.example/");
        cfg.userId = "@me:hs.example";
        m_client = std::make_unique<quillo::matrix::Client>(cfg, quillo::matrix::SyncStore::openInMemory());
    }

    void reactionOrder_data()
    {
        QTest::addColumn<QList<Reaction>>("in");
        QTest::addColumn<QList<ReactionItem>>("out");
        QTest::newRow("none") << QList<Reaction>{} << QList<ReactionItem>{};
        // "b" has two senders and moves to the front. "a" and "c" have one each and stay in the
        // order they came in, so the sort must be stable; being mine does not lift "c" above "a".
        QTest::newRow("more first, ties keep first appearance")
            << QList<Reaction>{{"a", {"@x:s"}, {"$1"}}, {"b", {"@x:s", "@y:s"}, {"$2", "$3"}}, {"c", {"@me:hs.example"}, {"$4"}}}
            << QList<ReactionItem>{{"b", 2, false}, {"a", 1, false}, {"c", 1, true}};
        // The flag is set when the own user is anywhere among the senders, here in second place.
        QTest::newRow("mine among several")
            << QList<Reaction>{{"👍", {"@x:s", "@me:hs.example"}, {"$1", "$2"}}}
            << QList<ReactionItem>{{"👍", 2, true}};
        // A key can remain after its last reaction was withdrawn; it must not show up with a count
        // of 0.
        QTest::newRow("key left without events is dropped")
            << QList<Reaction>{{"gone", {}, {}}, {"x", {"@y:s"}, {"$1"}}} << QList<ReactionItem>{{"x", 1, false}};
    }
    void reactionOrder()
    {
        QFETCH(QList<Reaction>, in);
        QFETCH(QList<ReactionItem>, out);
        QCOMPARE(orderedReactions(in, "@me:hs.example"), out);
    }

    void attachment_data()
    {
        QTest::addColumn<QJsonObject>("content");
        QTest::addColumn<std::optional<AttachmentInfo>>("expected");
        const QString dl = "https://hs.example/_matrix/client/v1/media/download/hs.example/";
        // The description of an encrypted file carries its own mxc address next to the key data,
        // and the content around it then has no "url".
        const QJsonObject file{{"url", "mxc://hs.example/enc"}, {"v", "v2"}, {"iv", "aXY"}, {"key", QJsonObject{{"k", "a2V5"}}}};

        // Body and filename differ here, so the filename "cat.png" is the name and the body "look"
        // is the caption. The thumbnail asks the server for a version scaled to 800 by 600,
        // whatever size the info gives.
        AttachmentInfo image;
        image.name = "cat.png";
        image.caption = "look";
        image.mimetype = "image/png";
        image.size = 1234;
        image.width = 640;
        image.height = 480;
        image.isImage = true;
        image.url = dl + "img?allow_redirect=true";
        image.thumbUrl = "https://hs.example/_matrix/client/v1/media/thumbnail/hs.example/img?width=800&height=600&method=scale&allow_redirect=true";
        QTest::newRow("plain image with caption")
            << QJsonObject{{"msgtype", "m.image"}, {"body", "look"}, {"filename", "cat.png"}, {"url", "mxc://hs.example/img"},
                           {"info", QJsonObject{{"mimetype", "image/png"}, {"size", 1234}, {"w", 640}, {"h", 480}}}}
            << std::optional(image);

        // Body and filename are the same text, so there is no caption. Without "info" the size and
        // dimensions keep their defaults, and something that is no image uses the download address
        // as its thumbnail too.
        AttachmentInfo doc;
        doc.name = "report.pdf";
        doc.url = dl + "doc?allow_redirect=true";
        doc.thumbUrl = doc.url;
        QTest::newRow("plain file named by body; caption equal to filename is none")
            << QJsonObject{{"msgtype", "m.file"}, {"body", "report.pdf"}, {"filename", "report.pdf"}, {"url", "mxc://hs.example/doc"}}
            << std::optional(doc);

        // With neither body nor filename the name falls back to "file". A server cannot scale
        // bytes it cannot read, so the thumbnail is the full download, and the whole file object
        // is kept because the key in it is needed to decrypt.
        AttachmentInfo enc;
        enc.name = "file";
        enc.isImage = true;
        enc.url = dl + "enc?allow_redirect=true";
        enc.thumbUrl = enc.url;
        enc.encrypted = file;
        QTest::newRow("encrypted image: whole file, no name")
            << QJsonObject{{"msgtype", "m.image"}, {"file", file}} << std::optional(enc);

        // A media message with neither "url" nor "file" gives no attachment.
        QTest::newRow("no address") << QJsonObject{{"msgtype", "m.video"}, {"body", "v.mp4"}} << std::optional<AttachmentInfo>();
        // The msgtype decides: a text message stays without an attachment even if it carries a
        // "url".
        QTest::newRow("text message") << QJsonObject{{"msgtype", "m.text"}, {"body", "hi"}, {"url", "mxc://hs.example/x"}}
                                      << std::optional<AttachmentInfo>();
    }
    void attachment()
    {
        QFETCH(QJsonObject, content);
        QFETCH(std::optional<AttachmentInfo>, expected);
        const auto got = attachmentInfo(m_client.get(), content);
        // Presence is compared first because the lines below dereference both values; when both
        // are empty there is nothing more to compare.
        QCOMPARE(got.has_value(), expected.has_value());
        if (!got)
            return;
        // Single fields come first so that a failure names the one that differs. The comparison of
        // the whole records at the end covers the rest, such as size and dimensions.
        QCOMPARE(got->name, expected->name);
        QCOMPARE(got->caption, expected->caption);
        QCOMPARE(got->url, expected->url);
        QCOMPARE(QUrl(got->thumbUrl).query(), QUrl(expected->thumbUrl).query());
        QCOMPARE(got->thumbUrl.section('?', 0, 0), expected->thumbUrl.section('?', 0, 0));
        QCOMPARE(*got, *expected);
    }

    void replyExcerptAndName()
    {
        // Without the replied-to event the excerpt is empty, even if content is passed along.
        QCOMPARE(replyExcerpt(nullptr, {{"body", "x"}}), QString());
        quillo::matrix::RoomEvent e;
        e.type = "m.room.encrypted";
        // An event still of the encrypted type gets this fixed text without any content.
        QCOMPARE(replyExcerpt(&e, {}), "🔒 encrypted message");
        e.type = "m.room.message";
        // All rows use the body "said this", which shows that media types ignore the body for a
        // fixed label while text returns it.
        const QList<std::pair<QString, QString>> media{
            {"m.image", "📷 Photo"}, {"m.video", "🎬 Video"}, {"m.audio", "🎵 Audio"}, {"m.file", "📎 File"}, {"m.text", "said this"}};
        for (const auto &[msgtype, text] : media)
            QCOMPARE(replyExcerpt(&e, {{"msgtype", msgtype}, {"body", "said this"}}), text);

        // A display name passes through unchanged. From a user id only the part between "@" and
        // ":" remains, or everything after "@" if there is no colon. When nothing is left, as with
        // "@:hs.example", the word "message" stands in.
        QCOMPARE(replySenderName("Bob"), "Bob");
        QCOMPARE(replySenderName("@bob:hs.example"), "bob");
        QCOMPARE(replySenderName("@bob"), "bob");
        QCOMPARE(replySenderName(""), "message");
        QCOMPARE(replySenderName("@:hs.example"), "message");
    }

    void game_data()
    {
        QTest::addColumn<QJsonObject>("content");
        QTest::addColumn<std::optional<GameRecord>>("expected");
        const QString start = "io.quillo.game.start";
        // The record's fields are the event id, the game, the sender as challenger, the opponent
        // and the challenger's colour. The first two values other than the game come from the
        // arguments in game(), "$g" and "@a:s".
        QTest::newRow("chess, black") << QJsonObject{{"msgtype", start}, {"game", "chess"}, {"opponent", "@b:s"},
                                                     {"params", QJsonObject{{"challengerColor", "black"}}}}
                                      << std::optional(GameRecord{"$g", "chess", "@a:s", "@b:s", "black"});
        QTest::newRow("battleship, white by default")
            << QJsonObject{{"msgtype", start}, {"game", "battleship"}, {"opponent", "@b:s"}}
            << std::optional(GameRecord{"$g", "battleship", "@a:s", "@b:s", "white"});
        // The colour is matched with its case, so "BLACK" is not "black" and falls back to white.
        QTest::newRow("odd colour is white") << QJsonObject{{"msgtype", start}, {"game", "chess"}, {"opponent", "@b:s"},
                                                            {"params", QJsonObject{{"challengerColor", "BLACK"}}}}
                                             << std::optional(GameRecord{"$g", "chess", "@a:s", "@b:s", "white"});
        QTest::newRow("unknown game") << QJsonObject{{"msgtype", start}, {"game", "go"}, {"opponent", "@b:s"}}
                                      << std::optional<GameRecord>();
        // An empty opponent and, in the next row, a number in its place both give no record, as a
        // game needs someone to play against.
        QTest::newRow("no opponent") << QJsonObject{{"msgtype", start}, {"game", "chess"}, {"opponent", ""}}
                                     << std::optional<GameRecord>();
        QTest::newRow("opponent not text") << QJsonObject{{"msgtype", start}, {"game", "chess"}, {"opponent", 5}}
                                           << std::optional<GameRecord>();
        QTest::newRow("other msgtype") << QJsonObject{{"msgtype", "m.text"}, {"game", "chess"}, {"opponent", "@b:s"}}
                                       << std::optional<GameRecord>();
    }
    void game()
    {
        QFETCH(QJsonObject, content);
        QFETCH(std::optional<GameRecord>, expected);
        QCOMPARE(gameRecord("$g", "@a:s", content), expected);
    }

    void htmlAndMentions()
    {
        // The HTML is taken only with exactly this format and when it is a string; another format
        // or a number gives an empty result.
        QCOMPARE(formattedBodyOf({{"format", "org.matrix.custom.html"}, {"formatted_body", "<b>x</b>"}}), "<b>x</b>");
        QCOMPARE(formattedBodyOf({{"format", "other"}, {"formatted_body", "<b>x</b>"}}), QString());
        QCOMPARE(formattedBodyOf({{"format", "org.matrix.custom.html"}, {"formatted_body", 3}}), QString());
        const QJsonObject mentions{{"m.mentions", QJsonObject{{"user_ids", QJsonArray{"@me:s", "@x:s"}}}}};
        QVERIFY(mentionsUser(mentions, "@me:s"));
        QVERIFY(!mentionsUser(mentions, "@y:s"));
        // "user_ids" must be a list: a bare string with the right id does not count, and neither
        // does the id written in the body.
        QVERIFY(!mentionsUser({{"m.mentions", QJsonObject{{"user_ids", "@me:s"}}}}, "@me:s"));
        QVERIFY(!mentionsUser({{"body", "@me:s"}}, "@me:s"));
    }
};

QTEST_GUILESS_MAIN(TestMessageDerivation)
#include "tst_message_derivation.moc"
