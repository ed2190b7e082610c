// The Markdown converter, one row per behaviour: marks, code, links, addresses, quotes, escaping,
// and text that tries to pass for markup or for the converter's own placeholders.
#include "client/format/Markdown.h"

#include <QTest>

using namespace quillo::client;
using namespace Qt::StringLiterals;

class TstMarkdown : public QObject {
    Q_OBJECT
private slots:
    void convert_data();
    void convert();
    void escape();
};

void TstMarkdown::convert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    const QChar nul(u'\0');

    auto row = [](const char *name, const QString &text, const QString &html) {
        QTest::newRow(name) << text << html;
    };

    // Inline marks
    row("four marks", u"**bold** __under__ ~~gone~~ *it*"_s,
        u"<strong>bold</strong> <u>under</u> <del>gone</del> <em>it</em>"_s);
    row("spaced asterisks stay", u"a * b * c"_s, u"a * b * c"_s);
    row("asterisk list marker stays", u"* item"_s, u"* item"_s);
    row("single underscores stay", u"snake_case_name"_s, u"snake_case_name"_s);
    row("double underscores underline", u"__init__"_s, u"<u>init</u>"_s);
    row("nested emphasis in bold", u"**bold *it* bold**"_s, u"<strong>bold <em>it</em> bold</strong>"_s);
    row("crossing marks never cross tags", u"**a *b** c*"_s, u"<strong>a *b</strong> c*"_s);
    row("triple asterisks", u"***a***"_s, u"<strong>*a</strong>*"_s);
    row("shortest pair wins", u"**a** b**"_s, u"<strong>a</strong> b**"_s);
    row("unclosed bold", u"**bold"_s, u"**bold"_s);
    row("only asterisks", u"****"_s, u"****"_s);
    row("mark pair split by a line break", u"**a\nb**"_s, u"**a<br/>b**"_s);

    // Code
    row("fence with language", u"```js\nlet a = 1;\n\n```after"_s,
        u"<pre><code>let a = 1;</code></pre>after"_s);
    row("fence language after spaces", u"``` python\nprint()\n```"_s, u"<pre><code>print()</code></pre>"_s);
    row("fence with code on first line", u"```let x\ny```"_s, u"<pre><code>let x\ny</code></pre>"_s);
    row("fence between lines", u"a\n```\n<b>\n```\nb"_s, u"a<pre><code>&lt;b&gt;</code></pre>b"_s);
    row("fence without close", u"```js\ncode"_s, u"```js<br/>code"_s);
    row("one-line fence on its own line", u"before\n```code```\nafter"_s,
        u"before<pre><code>code</code></pre>after"_s);
    row("triple backticks inline", u"run ```ls -l``` now"_s, u"run <code>ls -l</code> now"_s);
    row("single backticks escape", u"use `a<b` here"_s, u"use <code>a&lt;b</code> here"_s);
    row("no marks inside code", u"`**x** http://a.org`"_s, u"<code>**x** http://a.org</code>"_s);
    row("empty backticks stay", u"``"_s, u"``"_s);

    // Links
    row("link", u"[site](https://example.com/a?b=1&c=2)"_s,
        u"<a href=\"https://example.com/a?b=1&amp;c=2\">site</a>"_s);
    row("link text gets marks", u"[**bold** site](http://x.org)"_s,
        u"<a href=\"http://x.org\"><strong>bold</strong> site</a>"_s);
    row("link text with code", u"[`x`](http://a.org)"_s, u"<a href=\"http://a.org\"><code>x</code></a>"_s);
    row("mailto link", u"[mail](mailto:a@b.org)"_s, u"<a href=\"mailto:a@b.org\">mail</a>"_s);
    row("javascript target stays text", u"[x](javascript:alert(1))"_s, u"[x](javascript:alert(1))"_s);
    row("data target stays text", u"[x](data:text/html,<b>)"_s, u"[x](data:text/html,&lt;b&gt;)"_s);
    row("target with a space is no link", u"[a](http://x y)"_s,
        u"[a](<a href=\"http://x\">http://x</a> y)"_s);
    row("quote in target is escaped", u"[a](http://x.org/\"onclick=1)"_s,
        u"<a href=\"http://x.org/&quot;onclick=1\">a</a>"_s);

    // Bare addresses
    row("address before paren and stop", u"see http://example.com/x). Next"_s,
        u"see <a href=\"http://example.com/x\">http://example.com/x</a>). Next"_s);
    row("address trailing punctuation run", u"go https://a.org/x?y=1,;:!?"_s,
        u"go <a href=\"https://a.org/x?y=1\">https://a.org/x?y=1</a>,;:!?"_s);
    row("address stops at <", u"http://a.org<b>"_s, u"<a href=\"http://a.org\">http://a.org</a>&lt;b&gt;"_s);
    row("address quote escaped", u"http://a.org/\"x"_s,
        u"<a href=\"http://a.org/&quot;x\">http://a.org/&quot;x</a>"_s);
    row("scheme alone", u"http://"_s, u"http://"_s);
    row("other schemes stay text", u"ftp://a.org javascript:x"_s, u"ftp://a.org javascript:x"_s);

    // Quotes and lines
    row("two quote lines then text", u"> one\n> two\nthree"_s,
        u"<blockquote>one<br/>two</blockquote>three"_s);
    row("quote without space", u">quoted"_s, u"<blockquote>quoted</blockquote>"_s);
    row("quote at end", u"text\n> q"_s, u"text<blockquote>q</blockquote>"_s);
    row("quote with marks", u"> **b** and *i*"_s,
        u"<blockquote><strong>b</strong> and <em>i</em></blockquote>"_s);
    row("two quotes around a line", u"> a\nb\n> c"_s,
        u"<blockquote>a</blockquote>b<blockquote>c</blockquote>"_s);
    row("typed entity is no quote", u"&gt; x"_s, u"&amp;gt; x"_s);
    row("line breaks", u"a\nb\n\nc"_s, u"a<br/>b<br/><br/>c"_s);
    row("CRLF line breaks", u"a\r\nb"_s, u"a<br/>b"_s);
    row("headings and lists stay", u"# Title\n- item\n1. one"_s, u"# Title<br/>- item<br/>1. one"_s);

    // Escaping and hostile text
    row("empty", QString(), QString());
    row("escapes four characters", u"a < b & \"c\" 'd'"_s, u"a &lt; b &amp; &quot;c&quot; 'd'"_s);
    row("html stays text", u"<script>alert(1)</script><img src=x onerror=y>"_s,
        u"&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=y&gt;"_s);
    row("NUL dropped", u"a"_s + nul + u"b"_s, u"ab"_s);
    row("placeholder-looking text names no fragment", u"`c` "_s + nul + u"0"_s + nul, u"<code>c</code> 0"_s);
    row("placeholder-looking target", u"[a](http://x.org/"_s + nul + u"0"_s + nul + u") `<b>`"_s,
        u"<a href=\"http://x.org/0\">a</a> <code>&lt;b&gt;</code>"_s);
    row("placeholder-looking quote", u"> "_s + nul + u"1"_s + nul + u" **x**"_s,
        u"<blockquote>1 <strong>x</strong></blockquote>"_s);
}

void TstMarkdown::convert()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(markdownToHtml(text), html);
}

void TstMarkdown::escape()
{
    QCOMPARE(htmlEscape(u"<a href=\"x\">Tom & Jerry's</a>"_s),
        u"&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry's&lt;/a&gt;"_s);
}

QTEST_GUILESS_MAIN(TstMarkdown)
#include "tst_markdown.moc"
