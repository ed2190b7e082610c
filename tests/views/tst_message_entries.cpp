// The message list's entries (day dividers, grouping, locked runs, the NEW marker) and what a
// message's HTML may keep.
#include "views/conversation/Downloads.h"
#include "views/conversation/Durations.h"
#include "views/conversation/EmojiData.h"
#include "views/conversation/HtmlSanitizer.h"
#include "views/conversation/MessageEntries.h"

#include <QTest>

using namespace quillo;
using client::MessageItem;
using views::MessageEntry;

namespace {
// The fixed "now" handed to the builder and the model, so "Today" and "Yesterday" never depend on
// the clock. It is local time, and the message times below are offsets from it.
const QDateTime kNoon(QDate(2026, 3, 10), QTime(12, 0));

// The id doubles as the body and the sender as the display name, so a test only gives what
// grouping depends on: who wrote the message and when.
MessageItem msg(const QString &id, const QString &sender, const QDateTime &at)
{
    MessageItem m;
    m.id = id;
    m.sender = sender;
    m.senderName = sender;
    m.body = id;
    m.ts = at.toMSecsSinceEpoch();
    return m;
}

// Every locked message has the same sender, so the runs in these tests can differ only by position
// and by the permanent flag.
MessageItem locked(const QString &id, const QDateTime &at, bool permanent = false)
{
    MessageItem m = msg(id, "@x:hs", at);
    m.locked = true;
    m.lockedPermanent = permanent;
    return m;
}

// "key" for dividers and runs, "key*" for a message with its header, "key" without.
QStringList shape(const QList<MessageEntry> &entries)
{
    // Flattens the entries to strings so that one comparison checks order, keys, headers and run
    // lengths together. A locked run also carries its count: five messages starting at l0 give
    // "lock-l0:5".
    QStringList out;
    for (const MessageEntry &e : entries) {
        if (e.kind == "message")
            out << e.key + (e.showHeader ? "*" : "");
        else if (e.kind == "locked")
            out << e.key + ":" + QString::number(e.count);
        else
            out << e.key;
    }
    return out;
}
} // namespace

class TestMessageEntries : public QObject {
    Q_OBJECT
private slots:
    void groupingDividersAndMarker()
    {
        const QDateTime t0 = kNoon.addDays(-1).addSecs(11 * 3600); // 23:00 yesterday
        // In seconds after 23:00 the messages stand at 0, 120, 239, 599, 600, 3660 and 3690. So a4
        // follows a3 after a 360 s gap, b1 changes the sender one second later, and b2 falls at
        // 00:01, since midnight is at 3600.
        const QList<MessageItem> messages {
            msg("a1", "@ann:hs", t0), msg("a2", "@ann:hs", t0.addSecs(120)),
            msg("a3", "@ann:hs", t0.addSecs(239)), // four minutes after the first: still grouped
            msg("a4", "@ann:hs", t0.addSecs(239 + 360)), // six minutes after the third
            msg("b1", "@bob:hs", t0.addSecs(240 + 360)),
            msg("b2", "@bob:hs", t0.addSecs(3600 + 60)), // past midnight: a new day
            msg("b3", "@bob:hs", t0.addSecs(3600 + 90)), // the NEW marker breaks the run
        };
        // Divider keys are "d-" plus the ISO date, here "d-2026-03-09" and "d-2026-03-10".
        const QString yesterday = "d-" + t0.date().toString(Qt::ISODate);
        const QString today = "d-" + kNoon.date().toString(Qt::ISODate);
        // b3 comes 30 s after b2 from the same sender and would be grouped with it, but the
        // "newline" row between them gives it a header again.
        QCOMPARE(shape(views::buildEntries(messages, "b3", false, kNoon)),
            QStringList({ yesterday, "a1*", "a2", "a3", "a4*", "b1*", today, "b2*", "newline", "b3*" }));
        // No marker in a thread.
        QCOMPARE(shape(views::buildEntries(messages, "b3", true, kNoon)).last(), "b3");

        const QList<MessageEntry> entries = views::buildEntries(messages, {}, false, kNoon);
        QCOMPARE(entries.first().label, "Yesterday");
        // Index 6 is the second divider: the first divider and the five messages a1 to b1 come
        // before it. No marker id is passed here, so no extra row shifts the count.
        QCOMPARE(entries[6].label, "Today");
        // A day further back, here nine days, is labelled with weekday, month and day.
        QCOMPARE(views::dayLabel(QDate(2026, 3, 1), kNoon.date()), "Sunday, March 1");
    }

    void joinNoticesGroupLikeMessages()
    {
        // The notice is an ordinary message with the system flag set. It gets a header of its own,
        // and the same sender's message ten seconds later goes under it without one.
        MessageItem join = msg("j", "@ann:hs", kNoon);
        join.system = true;
        const QList<MessageItem> messages { join, msg("a1", "@ann:hs", kNoon.addSecs(10)) };
        // mid(1) drops the day divider, which is not the point of this test.
        QCOMPARE(shape(views::buildEntries(messages, {}, false, kNoon)).mid(1), QStringList({ "j*", "a1" }));
    }

    void lockedRuns()
    {
        QList<MessageItem> messages { msg("a1", "@ann:hs", kNoon) };
        // l0 to l4 stand at 1 to 5 seconds after a1. The closing a2 is only 10 s after a1 from the
        // same sender, so its header can come only from the run between them.
        for (int i = 0; i < 5; ++i)
            messages << locked("l" + QString::number(i), kNoon.addSecs(i + 1));
        messages << msg("a2", "@ann:hs", kNoon.addSecs(10));
        // Five locked messages are one run, and the message after a run shows its header.
        QCOMPARE(shape(views::buildEntries(messages, {}, false, kNoon)).mid(1),
            QStringList({ "a1*", "lock-l0:5", "a2*" }));
        // A permanent one splits the run.
        messages[3] = locked("p", kNoon.addSecs(3), true);
        // Index 3 held l2, since a1 is at 0 and l0 at 1. Replacing it leaves l0 and l1 as a run of
        // two, p alone, and l3 and l4 as another run of two. Each run's key is built from its
        // first message.
        QCOMPARE(shape(views::buildEntries(messages, {}, false, kNoon)).mid(1),
            QStringList({ "a1*", "lock-l0:2", "lock-p:1", "lock-l3:2", "a2*" }));
    }

    // A page of older history lands as rows inserted at the top: the rows already shown stay
    // (only the first message held may change), and the result is what a full build gives.
    void olderPageLandsAtTheTop_data()
    {
        // "held" is what the model shows first and "page" is the older history put before it.
        // "marker" is the id of the message the NEW marker stands above, and "inPlace" says
        // whether the existing rows must survive the update.
        QTest::addColumn<QList<MessageItem>>("page");
        QTest::addColumn<QList<MessageItem>>("held");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<bool>("inPlace");
        const QDateTime t = kNoon.addSecs(-3600);
        // h2 and h3 share a sender and are 30 s apart, so h3 has no header, and that must still
        // hold after the page lands.
        const QList<MessageItem> held { msg("h1", "@ann:hs", t), msg("h2", "@bob:hs", t.addSecs(30)),
            msg("h3", "@bob:hs", t.addSecs(60)) };
        // The page's last message groups with the first held one, whose header goes.
        QTest::newRow("same day, grouped") << QList<MessageItem> { msg("p1", "@bob:hs", t.addSecs(-120)),
            msg("p2", "@ann:hs", t.addSecs(-60)) }
                                           << held << QString() << true;
        // The page lies wholly on the previous day, so h1 keeps its own day divider and a second
        // one comes in at the top.
        QTest::newRow("page ends a day earlier") << QList<MessageItem> { msg("p1", "@ann:hs", t.addDays(-1)),
            msg("p2", "@ann:hs", t.addDays(-1).addSecs(5)) }
                                                 << held << QString() << true;
        // The divider and the marker both stand above h1 at first. Afterwards p1 belongs between
        // them: divider, p1, marker, h1.
        QTest::newRow("marker on the first held")
            << QList<MessageItem> { msg("p1", "@ann:hs", t.addSecs(-60)) } << held << QString("h1") << true;
        // The marker names a message the model does not hold at first; its row can only appear
        // once the page brings p2.
        QTest::newRow("marker in the page") << QList<MessageItem> { msg("p1", "@ann:hs", t.addSecs(-60)),
            msg("p2", "@bob:hs", t.addSecs(-30)) }
                                            << held << QString("p2") << true;
        // A locked first message may join a run from the page: built in full.
        QTest::newRow("locked run across the edge")
            << QList<MessageItem> { msg("p1", "@ann:hs", t.addSecs(-60)), locked("p2", t.addSecs(-30)) }
            << QList<MessageItem> { locked("h1", t), locked("h2", t.addSecs(1)),
                   msg("h3", "@bob:hs", t.addSecs(2)) }
            << QString() << false;
    }
    void olderPageLandsAtTheTop()
    {
        QFETCH(QList<MessageItem>, page);
        QFETCH(QList<MessageItem>, held);
        QFETCH(QString, marker);
        QFETCH(bool, inPlace);
        views::MessageEntries model;
        model.setMessages(held, marker, kNoon);
        // The snapshot is taken and the signals are connected after the first fill, so the log
        // holds only what the second setMessages emits.
        const QList<MessageEntry> before = model.rows();
        QStringList changes;
        // Row ranges are inclusive at both ends: three rows inserted at the top are logged as
        // "+0-2".
        connect(&model, &QAbstractItemModel::rowsInserted, this,
            [&](auto, int a, int b) { changes << QString("+%1-%2").arg(a).arg(b); });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [&](auto, int a, int b) { changes << QString("-%1-%2").arg(a).arg(b); });
        connect(&model, &QAbstractItemModel::rowsMoved, this, [&] { changes << "move"; });
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { changes << "reset"; });
        // Counts rows, not signals: one dataChanged may span several rows, and since its ends are
        // inclusive the span is last minus first plus one.
        int changedRows = 0;
        connect(&model, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &a, const QModelIndex &b) { changedRows += b.row() - a.row() + 1; });

        const QList<MessageItem> all = page + held;
        model.setMessages(all, marker, kNoon);
        // This holds for every data row, in place or not: the updated model must equal a build
        // from scratch.
        QCOMPARE(model.rows(), views::buildEntries(all, marker, false, kNoon));
        if (!inPlace)
            return;
        // Only rows before the first held message went (a divider or marker that now stands
        // above it in the page), nothing moved, and of the rows held at most the first changed.
        for (const QString &c : std::as_const(changes))
            QVERIFY2(c.startsWith("+0-") || c.startsWith("-0-"), qPrintable(changes.join(' ')));
        // A "reset" or "move" in the log has already failed the prefix check above, so what is
        // left to limit is the number of rows rewritten where they stand.
        QVERIFY(changedRows <= 1);
        // A message row's key is its id. The rows after h1 are compared with the same number of
        // rows from the end of the snapshot. In the grouped case there are 4 rows before and 6
        // after with h1 at 3, so 2 remain, h2 and h3, and the snapshot is read from row 2.
        const qsizetype firstHeld = model.rowOfKey("h1");
        QCOMPARE(model.rows().mid(firstHeld + 1),
            before.mid(before.size() - (model.rows().size() - firstHeld - 1)));
    }

    void fileSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero bytes give an empty text, not "0 B". The casts matter because the type of a data
        // cell must match that of its column.
        QTest::newRow("none") << qint64(0) << "";
        QTest::newRow("bytes") << qint64(1023) << "1023 B";
        QTest::newRow("one decimal below ten") << qint64(1536) << "1.5 KB";
        // 10840 bytes are about 10.6 KB; from ten upwards the value is rounded to a whole number,
        // hence 11.
        QTest::newRow("none from ten") << qint64(10 * 1024 + 600) << "11 KB";
        QTest::newRow("megabytes") << qint64(5 * 1024 * 1024) << "5.0 MB";
        // GB is the largest unit, so the number just grows. The cast comes first so that the whole
        // product is computed in 64 bits; as int it would overflow.
        QTest::newRow("gigabytes stay") << qint64(3000) * 1024 * 1024 * 1024 << "3000 GB";
    }
    void fileSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(views::fileSizeText(bytes), text);
    }

    void durationLabels_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("longText");
        const qint64 day = 86400000;
        QTest::newRow("a year") << 365 * day << "1y" << "1 year";
        QTest::newRow("two years") << 730 * day << "2y" << "2 years";
        QTest::newRow("400 days are not whole years") << 400 * day << "400d" << "400 days";
        // 36 hours are 1.5 days, and the half rounds up.
        QTest::newRow("36 hours round to days") << 36 * 3600000LL << "2d" << "2 days";
        QTest::newRow("one day") << day << "1d" << "1 day";
        // Ten minutes would round to zero hours, so one hour is the smallest label expected here.
        QTest::newRow("ten minutes are an hour") << 600000LL << "1h" << "1 hour";
        QTest::newRow("hours") << 5 * 3600000LL << "5h" << "5 hours";
    }
    void durationLabels()
    {
        QFETCH(qint64, ms);
        // QTEST compares the result with the current row's column of that name.
        QTEST(views::shortDurationLabel(ms), "shortText");
        QTEST(views::longDurationLabel(ms), "longText");
    }

    void sanitizer_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("clean");
        // Expected on every anchor in the output, including one whose href was dropped.
        const QString rel = " target=\"_blank\" rel=\"noopener noreferrer nofollow\"";
        QTest::newRow("allowed marks") << "<b>b</b><em>i</em><code>c</code>"
                                       << "<b>b</b><em>i</em><code>c</code>";
        QTest::newRow("script with content") << "a<script>alert(1)</script>b"
                                             << "ab";
        QTest::newRow("style with content") << "<style>p{}</style>x"
                                            << "x";
        // The inner closing tag must not end the outer svg, or the script after it would be read
        // as ordinary content.
        QTest::newRow("nested svg") << "<svg><svg></svg><script>x</script></svg>ok"
                                    << "ok";
        QTest::newRow("img gone") << "<img src=\"https://e/x.png\" onerror=\"alert(1)\">t"
                                  << "t";
        // The form goes; the parser leaves the text after the input outside it, as plain text.
        QTest::newRow("iframe and form") << "<iframe src=x>in</iframe><form><input>f</form>."
                                         << "f.";
        // An element that is not allowed is unwrapped: its tags go and its text stays, unlike
        // script and style, whose content goes too.
        QTest::newRow("unknown keeps text") << "<div><font color=red>hi</font></div>"
                                            << "hi";
        QTest::newRow("handlers and style dropped")
            << "<p onclick=\"x()\" style=\"color:red\" class=\"c\">p</p>"
            << "<p class=\"c\">p</p>";
        QTest::newRow("https link") << "<a href=\"https://x.org/?a=1&amp;b\">l</a>"
                                    << "<a href=\"https://x.org/?a=1&amp;b\"" + rel + ">l</a>";
        // A refused address costs the link only its href; the anchor and its text remain.
        QTest::newRow("javascript link") << "<a href=\"javascript:alert(1)\">l</a>"
                                         << "<a" + rel + ">l</a>";
        // Character references are resolved before the scheme is judged: the value reads
        // "javascript:x" once decoded.
        QTest::newRow("entity trick") << "<a href=\"jav&#x61;script&colon;x\">l</a>"
                                      << "<a" + rel + ">l</a>";
        // Browsers ignore leading spaces and any tabs inside an address, so the scheme has to be
        // recognised in spite of them.
        QTest::newRow("spaced scheme") << "<a href=\" java\tscript:x\">l</a>"
                                       << "<a" + rel + ">l</a>";
        QTest::newRow("data address") << "<a href='data:text/html,<b>'>l</a>"
                                      << "<a" + rel + ">l</a>";
        // The scheme is matched without regard to case but written back as it came, and an
        // unquoted value gains quotes.
        QTest::newRow("matrix and mailto")
            << "<a href=MATRIX:u/a>m</a><a href=\"mailto:a@b\">e</a>"
            << "<a href=\"MATRIX:u/a\"" + rel + ">m</a><a href=\"mailto:a@b\"" + rel + ">e</a>";
        // "red;x" is not a hex colour, so that attribute is dropped though its name is known;
        // data-x is dropped for its name.
        QTest::newRow("data-mx colours only")
            << "<span data-mx-color=\"#ff0000\" data-mx-bg-color=\"red;x\" data-x=\"1\">c</span>"
            << "<span data-mx-color=\"#ff0000\">c</span>";
        // Misnested and stray tags end as a browser's parser leaves them.
        QTest::newRow("broken nesting closed") << "<b><i>x</b>y"
                                               << "<b><i>x</i></b><i>y</i>";
        // In HTML parsing a stray closing p makes an empty paragraph, while a stray closing b is
        // ignored.
        QTest::newRow("stray closers") << "</p></b>x"
                                       << "<p></p>x";
        QTest::newRow("unterminated tag") << "x<b onclick=\""
                                          << "x";
        // A bracket followed by a space opens no tag, so it is text and is escaped on output.
        QTest::newRow("lone angle brackets") << "1 < 2 > 0 & 3"
                                             << "1 &lt; 2 &gt; 0 &amp; 3";
        QTest::newRow("comment hides nothing") << "<!-- <script> -->t<!-- x"
                                               << "t";
        QTest::newRow("reply fallback gone") << "<mx-reply><blockquote>q</blockquote></mx-reply>a"
                                             << "a";
        // The quoted value contains what looks like a tag. It stays one attribute and is written
        // back in double quotes with its special characters escaped.
        QTest::newRow("attribute quoting") << "<span title='a\"><script>'>t</span>"
                                           << "<span title=\"a&quot;&gt;&lt;script&gt;\">t</span>";
        // What reading markup with patterns gets wrong.
        QTest::newRow("closing bracket inside quotes")
            << "<a title=\"x>y\" href=\"javascript:z\">l</a>"
            << "<a title=\"x&gt;y\"" + rel + ">l</a>";
        QTest::newRow("bold across a paragraph") << "<b>a<p>b</b>c</p>"
                                                 << "<b>a</b><p><b>b</b>c</p>";
        QTest::newRow("nested anchors split") << "<a href=\"https://x.org\">x<a href=\"https://y.org\">y</a></a>"
                                              << "<a href=\"https://x.org\"" + rel + ">x</a><a href=\"https://y.org\"" + rel
                + ">y</a>";
        QTest::newRow("unclosed paragraphs") << "<p>one<p>two"
                                             << "<p>one</p><p>two</p>";
        // Text is decoded once and escaped once, so it comes out as it went in. Decoding twice
        // would turn the first part into a real script tag.
        QTest::newRow("escaped markup stays text") << "&lt;script&gt;x&lt;/script&gt; &amp;amp;"
                                                   << "&lt;script&gt;x&lt;/script&gt; &amp;amp;";
        QTest::newRow("encoded scheme allowed") << "<a href=\"https&#58;//ok.org\">o</a>"
                                                << "<a href=\"https://ok.org\"" + rel + ">o</a>";
        // The digits end at the "a", giving character 106, which is "j", even with leading zeros
        // and no semicolon.
        QTest::newRow("zero-padded reference") << "<a href=\"&#0000106avascript:x\">j</a>"
                                               << "<a" + rel + ">j</a>";
        // Read as script-capable browsers do: nothing of it shows, not even what follows.
        QTest::newRow("markup inside noscript") << "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>n"
                                                << "";
        QTest::newRow("math with a link") << "<math><mi xlink:href=\"javascript:x\">m</mi></math>k"
                                          << "k";
        // The tag name runs up to the first closing bracket, so "scr<script" is one unknown
        // element. The rest is text, and the closing script tag has nothing to close.
        QTest::newRow("tag name swallowing a script") << "<scr<script>ipt>alert(1)</script>s"
                                                      << "ipt&gt;alert(1)s";
    }
    void sanitizer()
    {
        QFETCH(QString, html);
        QFETCH(QString, clean);
        // The comparison is exact, so attribute order, quoting and escaping are part of what is
        // checked.
        QCOMPARE(views::sanitizeHtml(html), clean);
    }

    void plainBodies()
    {
        const QString html = views::plainToHtml("see www.example.org/x!, <b>\nhttps://a.b/c)", true);
        QVERIFY(html.contains("<a href=\"https://www.example.org/x\" target=\"_blank\" rel=\"noopener "
                              "noreferrer nofollow\">www.example.org/x</a>!, &lt;b&gt;<br>"));
        QVERIFY(html.contains("<a href=\"https://a.b/c\""));
        QVERIFY(html.contains("</a>)"));
        QVERIFY(!views::plainToHtml("https://a.b", false).contains("<a"));
    }

    // The picker's categories with their counts, and every emoji findable by its words.
    void emojiCategoriesAndKeywords()
    {
        const QList<QPair<QString, int>> expected { { "smileys", 118 }, { "animals", 67 }, { "food", 61 },
            { "activities", 40 }, { "travel", 40 }, { "objects", 45 }, { "symbols", 51 }, { "flags", 20 } };
        const QList<views::EmojiCategory> &categories = views::emojiCategories();
        // Checked before the loop, which indexes the expected list by the category's position; a
        // failed QCOMPARE leaves the function.
        QCOMPARE(categories.size(), expected.size());
        for (int i = 0; i < categories.size(); ++i) {
            QCOMPARE(categories[i].id, expected[i].first);
            QCOMPARE(categories[i].items.size(), expected[i].second);
            for (const QString &emoji : categories[i].items)
                QVERIFY2(!views::emojiKeywords(emoji).isEmpty(), qPrintable(emoji));
        }
        // The joined flag sequences are whole.
        QVERIFY(categories.last().items.contains(QStringLiteral("🏳️\u200d🌈")));
        // The joiner U+200D is written as an escape because it cannot be seen in the source.
        // Without it the sequence would be two separate emoji.
        QVERIFY(views::emojiKeywords(QStringLiteral("🏴\u200d☠️")).contains("pirate"));
    }

    void emojiSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("finds");
        QTest::newRow("name") << "grinning" << "😀";
        QTest::newRow("common word") << "happy" << "😀";
        // Case and surrounding spaces in the query must not matter.
        QTest::newRow("thumbs") << "  Thumbs UP " << "👍";
        QTest::newRow("party") << "party popper" << "🎉";
        QTest::newRow("love finds the red heart") << "love" << "❤️";
        QTest::newRow("flag by country") << "japan" << "🇯🇵";
        QTest::newRow("variation selector") << "airplane" << "✈️";
    }
    void emojiSearch()
    {
        QFETCH(QString, query);
        QFETCH(QString, finds);
        QStringList found = views::searchEmoji(query);
        QVERIFY2(found.contains(finds), qPrintable(found.join(' ')));
        // removeDuplicates returns how many entries it took out, so zero shows that no emoji was
        // found twice. It edits the list, which is why the list is not const.
        QCOMPARE(found.removeDuplicates(), 0);
    }
    void emojiSearchEdges()
    {
        // A query of spaces alone finds nothing rather than everything.
        QVERIFY(views::searchEmoji("   ").isEmpty());
        QVERIFY(views::searchEmoji("zzzqqq").isEmpty());
        // In category order: a smiley before an animal.
        const QStringList faces = views::searchEmoji("face");
        // indexOf gives -1 for a missing entry. The smiley is checked for that directly, and the
        // dog must have a larger index, so it is present too.
        QVERIFY(faces.indexOf("😀") >= 0 && faces.indexOf("🐶") > faces.indexOf("😀"));
    }

    void downloadNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "report.pdf" << "report.pdf";
        QTest::newRow("path") << "../../etc/passwd" << "passwd";
        // The backslash counts as a separator on every platform, not only where the system uses
        // it.
        QTest::newRow("windows path") << "C:\\temp\\x.txt" << "x.txt";
        QTest::newRow("hidden") << ".bashrc" << "bashrc";
        // The newline and the direction override U+202E each become an underscore. The escape
        // takes exactly four hex digits, so the "c" after it is an ordinary letter.
        QTest::newRow("controls") << "a\nb\u202ec.txt" << "a_b_c.txt";
        // Leading dots are removed, and a name with nothing left falls back to "file".
        QTest::newRow("nothing left") << "..." << "file";
    }
    void downloadNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(views::Downloads::safeName(name), safe);
    }
};

// Runs without a GUI application, as these tests need only the model and text functions and no
// window.
QTEST_GUILESS_MAIN(TestMessageEntries)
#include "tst_message_entries.moc"
