// The content builder against a client fed by hand-written sync batches, with profiles served by
// a scripted homeserver: pills, names longest first, conversation links, m.mentions only for
// joined members, and body-only content for plain text.
#include "HtmlCheck.h"
#include "client/format/Markdown.h"
#include "client/format/Mentions.h"
#include "client/format/MessageContent.h"
#include "matrix/Client.h"
#include "matrix/ScriptedServer.h"
#include "matrix/SyncFixtures.h"

#include <QJsonArray>
#include <QTest>

using namespace quillo;
using namespace quillo::test::sync;
using namespace Qt::StringLiterals;

namespace {

const QString me = u"@me:example.org"_s;
const QString ann = u"@ann:example.org"_s;
const QString annLee = u"@annlee:example.org"_s;
const QString bob = u"@bob:example.org"_s;
const QString eve = u"@eve:example.org"_s;
const QString gone = u"@gone:example.org"_s;
const QString carol = u"@carol:example.org"_s;
const QString zed = u"@zed:example.org"_s;
const QString roomId = u"!r:example.org"_s;
const QString prefix = u"https://links.test/#/"_s;

QString pill(const QString &userId, const QString &label)
{
    return u"<a href=\""_s + prefix + userId + u"\">@"_s + label + u"</a>"_s;
}

QString roomLink(const QString &target, const QString &nameHtml)
{
    return u"<a href=\""_s + prefix + target + u"\">#"_s + nameHtml + u"</a>"_s;
}

QJsonObject named(const QString &name)
{
    return state("$n" + name, "m.room.name", "", me, { { "name", name } });
}

} // namespace

class TstMessageContent : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void build_data();
    void build();
    void unknownRoom();
    void withoutClient();

private:
    QJsonObject buildNow(matrix::Client *client, const QString &room, const QString &text);

    std::unique_ptr<test::ScriptedServer> m_server;
    std::unique_ptr<matrix::Client> m_client;
};

void TstMessageContent::initTestCase()
{
    qputenv("QUILLO_PERMALINK_BASE", "https://links.test");
    QCOMPARE(client::permalinkPrefix(), prefix);

    m_server = std::make_unique<test::ScriptedServer>([](const test::ScriptedServer::Request &req) {
        test::ScriptedServer::Answer a;
        if (req.target.endsWith("/profile/%40carol%3Aexample.org")) {
            a.body = R"({"displayname":"Carol <C>"})";
        } else if (req.target.endsWith("/profile/%40bob%3Aexample.org")) {
            a.body = R"({"displayname":"Bobby"})";
        } else {
            a.status = 404;
            a.body = R"({"errcode":"M_NOT_FOUND","error":"Profile not found"})";
        }
        return a;
    });

    matrix::ClientConfig cfg;
    cfg.homeserver = QUrl(m_server->baseUrl());
    cfg.userId = me;
    cfg.deviceId = u"DEV"_s;
    m_client = std::make_unique<matrix::Client>(cfg, matrix::SyncStore::openInMemory());

    RoomBuilder r;
    r.stateEvents = { member("$1", me, "join", "Me"), member("$2", ann, "join", "Ann"),
        member("$3", annLee, "join", "Ann Lee"), member("$4", bob, "join"),
        member("$5", eve, "invite", "Eve"), member("$6", gone, "leave", "Gone"), named(u"general"_s) };
    RoomBuilder dev;
    dev.stateEvents = { member("$7", me, "join"), named(u"dev"_s),
        state("$a", "m.room.canonical_alias", "", me, { { "alias", "#dev:example.org" } }) };
    RoomBuilder team;
    team.stateEvents = { member("$8", me, "join"), named(u"dev-team"_s) };
    RoomBuilder odd;
    odd.stateEvents = { member("$9", me, "join"), named(u"<b>&\"x"_s) };
    RoomBuilder dm; // no name: called after the other member
    dm.stateEvents = { member("$b", me, "join"), member("$c", u"@zoe:example.org"_s, "join", "Zoe") };
    m_client->applySync(matrix::SyncResponse::fromJson(response("s1",
        { { roomId, r.json() }, { "!dev:example.org", dev.json() }, { "!team:example.org", team.json() },
            { "!odd:example.org", odd.json() }, { "!dm:example.org", dm.json() } })));
    QCOMPARE(m_client->rooms().size(), 5);
}

QJsonObject TstMessageContent::buildNow(matrix::Client *client, const QString &room, const QString &text)
{
    std::optional<QJsonObject> content;
    int calls = 0;
    client::buildMessageContent(client, room, text, matrix::Callback<QJsonObject>(this, [&](QJsonObject c) {
        ++calls;
        content = std::move(c);
    }));
    if (!QTest::qWaitFor([&] { return content.has_value(); }, 5000))
        return {};
    QTest::qWait(0);
    return calls == 1 ? *content : QJsonObject();
}

void TstMessageContent::build_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html"); // empty: no formatted_body
    QTest::addColumn<QStringList>("mentions");

    // Text and formatting
    QTest::newRow("plain text") << u"just words, 'quoted'"_s << QString() << QStringList();
    QTest::newRow("line break is formatting") << u"a\nb"_s << u"a<br/>b"_s << QStringList();
    QTest::newRow("markdown") << u"**hi** & bye"_s << u"<strong>hi</strong> &amp; bye"_s << QStringList();

    // Full user ids
    QTest::newRow("member id labelled by room name")
        << u"hi @ann:example.org"_s << u"hi "_s + pill(ann, u"Ann"_s) << QStringList { ann };
    QTest::newRow("own id skipped") << u"me: @me:example.org"_s << QString() << QStringList();
    QTest::newRow("invited member: pill, no mention")
        << u"ask @eve:example.org"_s << u"ask "_s + pill(eve, u"Eve"_s) << QStringList();
    QTest::newRow("joined without name: profile label")
        << u"@bob:example.org!"_s << pill(bob, u"Bobby"_s) + u"!"_s << QStringList { bob };
    QTest::newRow("left member, profile missing: id label")
        << gone << pill(gone, u"gone:example.org"_s) << QStringList();
    QTest::newRow("non-member profile escaped")
        << u"@carol:example.org and @zed:example.org"_s
        << pill(carol, u"Carol &lt;C&gt;"_s) + u" and "_s + pill(zed, u"zed:example.org"_s) << QStringList();
    QTest::newRow("bare host and port are no ids")
        << u"@bob:localhost @bob:example.org:8448 @ann:example.c0"_s << QString() << QStringList();
    QTest::newRow("id and name of one member, mentioned once")
        << u"@ann:example.org and @Ann"_s << pill(ann, u"Ann"_s) + u" and "_s + pill(ann, u"Ann"_s)
        << QStringList { ann };

    // Display names
    QTest::newRow("longest name first")
        << u"@Ann Lee hi @Ann"_s << pill(annLee, u"Ann Lee"_s) + u" hi "_s + pill(ann, u"Ann"_s)
        << QStringList { annLee, ann };
    QTest::newRow("name boundaries") << u"email@Ann, @Annie, @@Ann, #@Ann"_s << QString() << QStringList();
    QTest::newRow("name before apostrophe")
        << u"@Ann's turn"_s << pill(ann, u"Ann"_s) + u"'s turn"_s << QStringList { ann };
    QTest::newRow("no mention inside a link, one in bold")
        << u"[@Ann](https://x.org) **@Ann**"_s
        << u"<a href=\"https://x.org\">@Ann</a> <strong>"_s + pill(ann, u"Ann"_s) + u"</strong>"_s
        << QStringList { ann };

    // Conversations
    QTest::newRow("rooms longest first, alias else id") << u"#dev-team and #dev."_s
                                                        << roomLink(u"!team:example.org"_s, u"dev-team"_s)
            + u" and "_s + roomLink(u"#dev:example.org"_s, u"dev"_s) + u"."_s
                                                        << QStringList();
    QTest::newRow("room boundaries and unknown names")
        << u"x#dev #devs #nope"_s << QString() << QStringList();
    QTest::newRow("escaped room name")
        << u"see #<b>&\"x"_s << u"see "_s + roomLink(u"!odd:example.org"_s, u"&lt;b&gt;&amp;&quot;x"_s)
        << QStringList();
    QTest::newRow("direct conversation by its computed name")
        << u"#Zoe"_s << roomLink(u"!dm:example.org"_s, u"Zoe"_s) << QStringList();
}

void TstMessageContent::build()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QFETCH(QStringList, mentions);

    const QJsonObject c = buildNow(m_client.get(), roomId, text);
    QCOMPARE(c.value("msgtype").toString(), u"m.text"_s);
    QCOMPARE(c.value("body").toString(), text);
    QCOMPARE(c.value("formatted_body").toString(), html);
    if (html.isEmpty()) {
        QVERIFY(!c.contains("format"));
        QVERIFY(!c.contains("formatted_body"));
    } else {
        QCOMPARE(c.value("format").toString(), u"org.matrix.custom.html"_s);
        QCOMPARE(test::checkMessageHtml(html, prefix), QString());
    }
    if (mentions.isEmpty())
        QVERIFY(!c.contains("m.mentions"));
    else
        QCOMPARE(c.value("m.mentions").toObject().value("user_ids").toArray(),
            QJsonArray::fromStringList(mentions));
}

// Outside a known room nobody is a member: ids still become pills, nobody is mentioned.
void TstMessageContent::unknownRoom()
{
    const QJsonObject c
        = buildNow(m_client.get(), u"!elsewhere:example.org"_s, u"@ann:example.org @Ann #dev"_s);
    QCOMPARE(c.value("formatted_body").toString(),
        pill(ann, u"ann:example.org"_s) + u" @Ann "_s + roomLink(u"#dev:example.org"_s, u"dev"_s));
    QVERIFY(!c.contains("m.mentions"));
}

void TstMessageContent::withoutClient()
{
    const QJsonObject c = buildNow(nullptr, roomId, u"**hi** @ann:example.org"_s);
    QCOMPARE(c, (QJsonObject { { "msgtype", "m.text" }, { "body", "**hi** @ann:example.org" } }));
}

QTEST_GUILESS_MAIN(TstMessageContent)
#include "tst_message_content.moc"
