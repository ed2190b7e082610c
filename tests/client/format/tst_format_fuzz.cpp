// Random and mutated texts through the converter and the content builder: whatever the user
// or other people's names contain, the HTML stays well-formed and holds only markup the
// formatter makes itself.
#include "HtmlCheck.h"
#include "client/format/Markdown.h"
#include "client/format/Mentions.h"
#include "client/format/MessageContent.h"
#include "matrix/Client.h"
#include "matrix/SyncFixtures.h"

#include <QRandomGenerator>
#include <QTest>

using namespace quillo;
using namespace quillo::test::sync;
using namespace Qt::StringLiterals;

namespace {

const QStringList kTokens = {
    u"**"_s,
    u"__"_s,
    u"~~"_s,
    u"*"_s,
    u"_"_s,
    u"~"_s,
    u"`"_s,
    u"```"_s,
    u"```js\n"_s,
    u"> "_s,
    u">"_s,
    u"\n"_s,
    u"\r\n"_s,
    u"\t"_s,
    u" "_s,
    u"["_s,
    u"]"_s,
    u"]("_s,
    u"("_s,
    u")"_s,
    u"http://"_s,
    u"https://a.org/p?q=1&r"_s,
    u"mailto:x@y.org"_s,
    u"javascript:alert(1)"_s,
    u"<"_s,
    u">"_s,
    u"&"_s,
    u"&amp;"_s,
    u"\""_s,
    u"'"_s,
    QString(QChar(u'\0')),
    u"0"_s,
    u"1"_s,
    u"<a href=x>"_s,
    u"</a>"_s,
    u"<br/>"_s,
    u"<pre>"_s,
    u"a"_s,
    u"b"_s,
    u"word"_s,
    u"é"_s,
    u"😀"_s,
    u"#"_s,
    u"@"_s,
    u"#dev"_s,
    u"@Ann"_s,
    u"@Ann Lee"_s,
    u"@ann:example.org"_s,
    u"@me:example.org"_s,
    u"@zed:example.org"_s,
    u":8448"_s,
    u"."_s,
    u","_s,
    u"!"_s,
    u"-"_s,
    u"<b>&\"x"_s,
};

const QStringList kSeeds = {
    u"**bold** __under__ ~~gone~~ *it*"_s,
    u"```js\nlet a = 1;\n\n```after"_s,
    u"see http://example.com/x). Next"_s,
    u"> one\n> two\nthree"_s,
    u"[**b** `c`](https://x.org/a?b=1&c=2) and http://y.org."_s,
    u"before\n```code```\nafter ```x``` `y`"_s,
    u"@Ann Lee and @Ann met in #dev-team, not #dev, with @ann:example.org"_s,
};

QString randomText(QRandomGenerator &gen)
{
    QString s;
    const int n = gen.bounded(40);
    for (int i = 0; i < n; ++i)
        s += kTokens.at(gen.bounded(int(kTokens.size())));
    return s;
}

// A seed with a few tokens inserted, characters removed or a slice repeated.
QString mutated(QRandomGenerator &gen)
{
    QString s = kSeeds.at(gen.bounded(int(kSeeds.size())));
    const int edits = 1 + gen.bounded(4);
    for (int e = 0; e < edits; ++e) {
        const int at = gen.bounded(int(s.size()) + 1);
        switch (gen.bounded(3)) {
        case 0:
            s.insert(at, kTokens.at(gen.bounded(int(kTokens.size()))));
            break;
        case 1:
            s.remove(at, gen.bounded(4));
            break;
        default:
            s.insert(at, s.mid(at, gen.bounded(8)));
        }
    }
    return s;
}

} // namespace

class TstFormatFuzz : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void checkerRejects_data();
    void checkerRejects();
    void converter();
    void builder();
};

void TstFormatFuzz::initTestCase()
{
    qputenv("QUILLO_PERMALINK_BASE", "https://links.test");
}

// The oracle itself: markup the formatter never makes must be caught.
void TstFormatFuzz::checkerRejects_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("foreign element") << u"<b>x</b>"_s;
    QTest::newRow("script scheme") << u"<a href=\"javascript:x\">y</a>"_s;
    QTest::newRow("extra attribute") << u"<a href=\"http://a\" onclick=\"y\">z</a>"_s;
    QTest::newRow("attribute on em") << u"<em class=\"c\">z</em>"_s;
    QTest::newRow("crossed tags") << u"<em>a<strong>b</em></strong>"_s;
    QTest::newRow("link in link") << u"<a href=\"http://a\"><a href=\"http://b\">x</a></a>"_s;
    QTest::newRow("unclosed br") << u"a<br>b"_s;
    QTest::newRow("raw ampersand") << u"a & b"_s;
    QTest::newRow("NUL") << u"a"_s + QChar(u'\0') + u"b"_s;
}

void TstFormatFuzz::checkerRejects()
{
    QFETCH(QString, html);
    QVERIFY(!test::checkMessageHtml(html, client::permalinkPrefix()).isEmpty());
    QCOMPARE(test::checkMessageHtml(u"<em>a<strong>b</strong></em><br/>&amp;"_s, client::permalinkPrefix()), QString());
}

void TstFormatFuzz::converter()
{
    QRandomGenerator gen(20261215);
    for (int i = 0; i < 4000; ++i) {
        const QString text = i % 2 ? randomText(gen) : mutated(gen);
        const QString html = client::markdownToHtml(text);
        const QString problem = test::checkMessageHtml(html, client::permalinkPrefix());
        if (!problem.isEmpty())
            QFAIL(qPrintable(u"%1\ntext: %2\nhtml: %3"_s.arg(problem, text.toHtmlEscaped(), html)));
    }
}

// Names from other people's state are as hostile as the text.
void TstFormatFuzz::builder()
{
    matrix::ClientConfig cfg;
    cfg.homeserver = QUrl(u"http://127.0.0.1:1"_s); // profile lookups fail at once
    cfg.userId = u"@me:example.org"_s;
    matrix::Client client(cfg, matrix::SyncStore::openInMemory());
    RoomBuilder r;
    r.stateEvents = { member("$1", cfg.userId, "join", "Me"), member("$2", "@ann:example.org", "join", "Ann"),
        member("$3", "@annlee:example.org", "join", "Ann Lee"),
        member("$4", "@x:example.org", "join", u"<b>&\"x"_s),
        member("$5", "@n:example.org", "join", u"Nu"_s + QChar(u'\0') + u"l"_s),
        state("$6", "m.room.name", "", cfg.userId, { { "name", "dev" } }) };
    RoomBuilder other;
    other.stateEvents = { member("$7", cfg.userId, "join", "Me"),
        state("$8", "m.room.name", "", cfg.userId, { { "name", u"<b>&\"x"_s } }),
        state("$9", "m.room.canonical_alias", "", cfg.userId, { { "alias", u"#\"><i>:example.org"_s } }) };
    client.applySync(matrix::SyncResponse::fromJson(
        response("s1", { { "!r:example.org", r.json() }, { "!o:example.org", other.json() } })));

    QRandomGenerator gen(4242);
    QObject context;
    for (int i = 0; i < 600; ++i) {
        const QString text = i % 2 ? randomText(gen) : mutated(gen);
        std::optional<QJsonObject> content;
        client::buildMessageContent(&client, u"!r:example.org"_s, text,
            matrix::Callback<QJsonObject>(&context, [&](QJsonObject c) { content = c; }));
        QTRY_VERIFY_WITH_TIMEOUT(content.has_value(), 5000);
        QCOMPARE(content->value("body").toString(), text);
        const QString html = content->value("formatted_body").toString();
        QCOMPARE(content->contains("format"), content->contains("formatted_body"));
        const QString problem = test::checkMessageHtml(html, client::permalinkPrefix());
        if (!problem.isEmpty())
            QFAIL(qPrintable(u"%1\ntext: %2\nhtml: %3"_s.arg(problem, text.toHtmlEscaped(), html)));
    }
}

QTEST_GUILESS_MAIN(TstFormatFuzz)
#include "tst_format_fuzz.moc"
