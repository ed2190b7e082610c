// The composer's document: the Markdown it sends, the node tree its drafts are kept in, and the
// edits that typing and the toolbar make, on a bare text document.
#include "views/conversation/ComposerDocument.h"
#include "views/conversation/ComposerMarkdown.h"
#include "views/conversation/ComposerTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace quillo;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPrefix = u"https://matrix.to/#/"_s;

// JSON written with single quotes, which keeps the fixtures readable.
QJsonObject json(const QByteArray &text)
{
    // The swap turns every single quote into a double one, so a fixture can't hold an apostrophe
    // in its text. `\\n` in the source reaches the parser as a JSON `\n` and ends up as a real
    // newline in the node's text.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text).replace('\'', '"'), &error);
    // Aborts the run on a typo, since an unparsed fixture would otherwise become an empty object
    // and be tested as one.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", text.constData());
    return doc.object();
}

// A doc of one paragraph holding the given inline nodes.
QJsonObject para(const char *inlineNodes)
{
    return json(
        QByteArray("{'type':'doc','content':[{'type':'paragraph','content':[") + inlineNodes + "]}]}");
}

// Stands in for the editor: one cursor types each character with the format the text there
// gives it, and reports its moves while the document is still finishing the edit, as the
// editor's own cursor does.
struct Typist {
    // Member order matters: `cursor` is built from `doc`, and destruction runs backwards, so
    // `model`, the context of the connection below, goes before the document and takes the
    // connection with it.
    QTextDocument doc;
    views::ComposerDocument model;
    QTextCursor cursor { &doc };
    int caret = 0;

    Typist()
    {
        model.setDocument(&doc);
        // The document emits this only for moves caused by edits, which is why `moveTo` and
        // `select` tell the model themselves. Cursors compare equal by position, so another cursor
        // at the same place passes too, with the same number to report.
        QObject::connect(&doc, &QTextDocument::cursorPositionChanged, &model, [this](const QTextCursor &c) {
            if (c == cursor)
                report(c.position());
        });
    }
    // A caret without a selection: both ends sit on the position. The cursor position goes last,
    // so the model already holds the matching selection when it arrives.
    void report(int position)
    {
        caret = position;
        model.setSelectionStart(position);
        model.setSelectionEnd(position);
        model.setCursorPosition(position);
    }
    void moveTo(int position)
    {
        cursor.setPosition(position);
        report(position);
    }
    // One character per edit, so the model sees each intermediate text, as its input rules need.
    // The position is read back from the cursor after each edit instead of being counted, because
    // a rule may have removed markers before it.
    void type(const QString &text)
    {
        for (QChar ch : text) {
            if (ch == u'\n')
                cursor.insertBlock();
            else
                cursor.insertText(QString(ch));
            report(cursor.position());
        }
    }
    void backspace()
    {
        cursor.deletePreviousChar();
        report(cursor.position());
    }
    // Expects `start` <= `end`. It doesn't go through `report`, which would collapse the model's
    // selection to one position.
    void select(int start, int end)
    {
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        model.setSelectionStart(start);
        model.setSelectionEnd(end);
        model.setCursorPosition(end);
        caret = end;
    }
    // Goes from document to tree to Markdown, so a typed test checks both conversions at once.
    QString markdown() const { return views::composerMarkdown(views::composer::toTree(doc), kPrefix); }
};

} // namespace

// Tests the composer in layers: trees turned straight into Markdown, trees passed through a text
// document and back, drafts loaded by the model, and finally edits made through `Typist`. Each
// test builds its own document, so none depends on another's text or on their order.
class TestComposerDocument : public QObject {
    Q_OBJECT

private slots:
    void serialises_data()
    {
        QTest::addColumn<QJsonObject>("doc");
        QTest::addColumn<QString>("markdown");
        QTest::newRow("bold and italic")
            << para("{'type':'text','text':'word','marks':[{'type':'italic'},{'type':'bold'}]}")
            << "***word***";
        // Nesting doesn't follow the order of the marks in the tree. Read from outside in, the
        // result is `**` bold, `*` italic, `__` underline, `~~` strike, though the tree lists
        // strike second and italic last.
        QTest::newRow("every mark, bold outermost") << para(
            "{'type':'text','text':'x','marks':[{'type':'bold'},{'type':'strike'},{'type':'underline'},{'"
            "type':'italic'}]}") << "***__~~x~~__***";
        // Text equal to the address goes out bare, without the bracketed link form.
        QTest::newRow("link reading its address") << para(
            "{'type':'text','text':'https://a.example/x','marks':[{'type':'link','attrs':{'href':'https://"
            "a.example/x'}}]}") << "https://a.example/x";
        QTest::newRow("bold link") << para("{'type':'text','text':'site','marks':[{'type':'bold'},{'type':'"
                                           "link','attrs':{'href':'https://a.example'}}]}")
                                   << "[**site**](https://a.example)";
        // Inside code the asterisks would be read literally, so the other mark is dropped.
        QTest::newRow("code wins over bold")
            << para("{'type':'text','text':'x','marks':[{'type':'bold'},{'type':'code'}]}") << "`x`";
        QTest::newRow("nothing escaped") << para("{'type':'text','text':'a *b* <c> [d]'}") << "a *b* <c> [d]";
        QTest::newRow("hard break") << para(
            "{'type':'text','text':'a'},{'type':'hardBreak'},{'type':'text','text':'b'}")
                                    << "a\nb";
        // The label is only for display; the id alone is sent.
        QTest::newRow("mention is the user id") << para(
            "{'type':'text','text':'hi '},{'type':'mention','attrs':{'id':'@bob:x.org','label':'Bob'}}")
                                                << "hi @bob:x.org";
        QTest::newRow("mention without id") << para("{'type':'mention','attrs':{'label':'Bob'}}") << "@Bob";
        QTest::newRow("channel mention links the room")
            << para("{'type':'channelMention','attrs':{'id':'!r:x.org','label':'general'}}")
            << "[#general](https://matrix.to/#/!r:x.org)";
        // The id stands in for the missing label, after the same `#`.
        QTest::newRow("channel mention without label")
            << para("{'type':'channelMention','attrs':{'id':'!r:x.org'}}")
            << "[#!r:x.org](https://matrix.to/#/!r:x.org)";
        // Without an id there is nothing to link to, so only the label remains.
        QTest::newRow("channel mention without id")
            << para("{'type':'channelMention','attrs':{'label':'general'}}") << "#general";
        QTest::newRow("unknown inline node") << para("{'type':'image'},{'type':'text','text':'a'}") << "a";
        QTest::newRow("quote of two paragraphs")
            << json("{'type':'doc','content':[{'type':'blockquote','content':["
                    "{'type':'paragraph','content':[{'type':'text','text':'one'}]},"
                    "{'type':'paragraph','content':[{'type':'text','text':'two'}]}]}]}")
            << "> one\n> two";
        // Each level adds one `> ` to every line, fences included: the code at depth two starts
        // with `> > `, and the paragraph after the quote has no prefix.
        QTest::newRow("nested quote and code")
            << json("{'type':'doc','content':[{'type':'blockquote','content':["
                    "{'type':'paragraph','content':[{'type':'text','text':'a'}]},"
                    "{'type':'blockquote','content':[{'type':'codeBlock','content':[{'type':'text','text':'"
                    "x\\ny'}]}]}]},"
                    "{'type':'paragraph','content':[{'type':'text','text':'after'}]}]}")
            << "> a\n> > ```\n> > x\n> > y\n> > ```\nafter";
        QTest::newRow("code block keeps its text") << json(
            "{'type':'doc','content':[{'type':'codeBlock','content':[{'type':'text','text':'**not "
            "bold**'}]}]}") << "```\n**not bold**\n```";
        // Joined by single newlines the seven paragraphs give `\n  a\n\n\n\nb \n`; the four
        // newlines in the middle shrink to two, and the outer whitespace goes.
        QTest::newRow("blank lines collapse, ends trimmed")
            << json("{'type':'doc','content':[{'type':'paragraph'},{'type':'paragraph','content':[{'type':'"
                    "text','text':'  a'}]},"
                    "{'type':'paragraph'},{'type':'paragraph'},{'type':'paragraph'},"
                    "{'type':'paragraph','content':[{'type':'text','text':'b '}]},{'type':'paragraph'}]}")
            << "a\n\nb";
        QTest::newRow("empty") << json("{'type':'doc'}") << "";
    }
    void serialises()
    {
        QFETCH(QJsonObject, doc);
        QFETCH(QString, markdown);
        QCOMPARE(views::composerMarkdown(doc, kPrefix), markdown);
    }

    // Every node survives the text document and comes back the same.
    void treeRoundTrip()
    {
        // Includes the cases most easily lost in a flat text document: two identical mentions side
        // by side that must not merge, an empty paragraph, an empty code block, a blank line
        // within code, and a return to the outer quote after a nested one.
        const QJsonObject tree
            = json("{'type':'doc','content':["
                   "{'type':'paragraph','content':[{'type':'text','text':'plain '},"
                   "{'type':'text','text':'bold','marks':[{'type':'bold'}]},"
                   "{'type':'text','text':' "
                   "all','marks':[{'type':'bold'},{'type':'italic'},{'type':'underline'},{'type':'strike'}]},"
                   "{'type':'hardBreak'},"
                   "{'type':'text','text':'link','marks':[{'type':'link','attrs':{'href':'https://a.example/"
                   "p?q=1'}}]},"
                   "{'type':'text','text':'code','marks':[{'type':'code'}]},"
                   "{'type':'mention','attrs':{'id':'@bob:x.org','label':'Bob Lee'}},"
                   "{'type':'mention','attrs':{'id':'@bob:x.org','label':'Bob Lee'}},"
                   "{'type':'channelMention','attrs':{'id':'!r:x.org','label':'general'}}]},"
                   "{'type':'paragraph'},"
                   "{'type':'blockquote','content':["
                   "{'type':'paragraph','content':[{'type':'text','text':'q1'}]},"
                   "{'type':'codeBlock','content':[{'type':'text','text':'a\\n\\nb'}]},"
                   "{'type':'blockquote','content':[{'type':'paragraph','content':[{'type':'text','text':'"
                   "deep'}]}]},"
                   "{'type':'paragraph','content':[{'type':'text','text':'q2'}]}]},"
                   "{'type':'codeBlock'},"
                   "{'type':'paragraph','content':[{'type':'text','text':'end'}]}]}");
        QTextDocument doc;
        int key = 0;
        QVERIFY(views::composer::fromTree(doc, tree, {}, key));
        // Object keys are sorted by QJsonObject, but arrays keep their order, so the marks in the
        // fixture must be listed in the order `toTree` writes them.
        QCOMPARE(QJsonDocument(views::composer::toTree(doc)).toJson(), QJsonDocument(tree).toJson());
    }

    // Drafts from before formatting, and ones that cannot be read.
    void loadsOldAndBrokenDrafts()
    {
        QTextDocument doc;
        views::ComposerDocument model;
        model.setDocument(&doc);
        model.load(
            u"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\","
            u"\"text\":\"old\"}]},"
            "{\"type\":\"paragraph\"},{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"draft\"}]}]}"_s);
        QCOMPARE(doc.toPlainText(), "old\n\ndraft");
        QCOMPARE(model.markdown().size(), QString("old\n\ndraft").size());
        // In turn: JSON cut short, an array at the top, a root that isn't a `doc`, text that isn't
        // JSON, and nothing. The same model is reused, so the first of them also shows that a
        // failed load clears the earlier draft.
        for (const QString &bad : { u"{\"type\":\"doc\",\"content\":[{"_s, u"[1,2]"_s,
                 u"{\"type\":\"paragraph\"}"_s, u"plain words"_s, QString() }) {
            model.load(bad);
            QVERIFY2(doc.toPlainText().isEmpty(), qPrintable(bad));
            // An empty document is saved as an empty string, not as a tree without content.
            QCOMPARE(model.toJson(), QString());
        }
        // A link to anything but a web address loses its link.
        model.load(u"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\","
                   u"\"text\":\"x\","
                   "\"marks\":[{\"type\":\"link\",\"attrs\":{\"href\":\"javascript:alert(1)\"}}]}]}]}"_s);
        QCOMPARE(doc.toPlainText(), "x");
        QVERIFY(!model.toJson().contains("javascript"));
    }

    // The toolbar's marks: at the caret they apply to what is typed next; over a selection they
    // go on, or off when the whole selection has them.
    void toggledMarks()
    {
        Typist t;
        t.type(u"say "_s);
        t.model.toggle(u"bold"_s);
        // The mark is reported as active before any character carries it.
        QVERIFY(t.model.active().contains(u"bold"_s));
        t.type(u"loud"_s);
        QCOMPARE(t.markdown(), "say **loud**");
        QVERIFY(t.model.active().contains(u"bold"_s));
        t.model.toggle(u"bold"_s);
        t.type(u" then"_s);
        QCOMPARE(t.markdown(), "say **loud** then");

        // Positions from here on: `say` is 0 to 3, `loud` 4 to 8, `then` 9 to 13.
        t.select(0, 3);
        t.model.toggle(u"italic"_s);
        QCOMPARE(t.markdown(), "*say* **loud** then");
        t.select(0, 3);
        QVERIFY(t.model.active().contains(u"italic"_s));
        t.model.toggle(u"italic"_s);
        t.select(4, 8);
        t.model.toggle(u"strike"_s);
        QCOMPARE(t.markdown(), "say **~~loud~~** then");
        // A pasted address over a selection: only web addresses.
        QVERIFY(!t.model.setLink(9, 13, u"javascript:alert(1)"_s));
        // The range comes from the arguments, not the selection, which was last put on `loud`.
        QVERIFY(t.model.setLink(9, 13, u"https://a.example"_s));
        QCOMPARE(t.markdown(), "say **~~loud~~** [then](https://a.example)");
        // Typing at the link's end does not extend it.
        t.moveTo(13);
        t.type(u"!"_s);
        QCOMPARE(t.markdown(), "say **~~loud~~** [then](https://a.example)!");
    }

    void toggledBlocks()
    {
        Typist t;
        t.type(u"one\ntwo\nthree"_s);
        // Starts inside `one` and ends inside `two`; block toggles take in whole paragraphs, so
        // both are quoted in full.
        t.select(1, 5);
        t.model.toggle(u"blockquote"_s);
        QCOMPARE(t.markdown(), "> one\n> two\nthree");
        QVERIFY(t.model.active().contains(u"blockquote"_s));
        t.model.toggle(u"blockquote"_s);
        QCOMPARE(t.markdown(), "one\ntwo\nthree");
        t.select(0, 3);
        t.model.toggle(u"bold"_s);
        // Position 9 is inside `three`, which spans 8 to 13. Without a selection only the caret's
        // paragraph changes.
        t.moveTo(9);
        t.model.toggle(u"codeBlock"_s);
        QCOMPARE(t.markdown(), "**one**\ntwo\n```\nthree\n```");
        // The whole selection is already code: off again.
        t.select(0, 9);
        // Only `three` is code so far, so this toggle extends the code to all three paragraphs
        // under a single fence. The next one finds them all code and takes it off.
        t.model.toggle(u"codeBlock"_s);
        QCOMPARE(t.markdown(), "```\none\ntwo\nthree\n```");
        t.model.toggle(u"codeBlock"_s);
        // `one` was bold before it became code; the mark doesn't come back.
        QCOMPARE(t.markdown(), "one\ntwo\nthree");
    }

    // `shown` is the plain text left in the document, which shows whether the typed markers were
    // taken out.
    void inputRules_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("three backticks make a code block") << "```x = 1\ny"
                                                           << "```\nx = 1\ny\n```"
                                                           << "x = 1\ny";
        QTest::newRow("backticks after text stay text") << "a```"
                                                        << "a```"
                                                        << "a```";
        // Triple backticks closed within a line make inline code, written back with single ones.
        QTest::newRow("triple backticks inline") << "run ```ls -l``` now"
                                                 << "run `ls -l` now"
                                                 << "run ls -l now";
        QTest::newRow("single backticks") << "a `b` c"
                                          << "a `b` c"
                                          << "a b c";
        // At `**bob*` the text already ends in a `*bob*` pair; the italic rule must not fire
        // there, or the last asterisk could not complete the bold.
        QTest::newRow("double asterisks") << "hello **bob** x"
                                          << "hello **bob** x"
                                          << "hello bob x";
        QTest::newRow("single asterisks") << "an *odd* one"
                                          << "an *odd* one"
                                          << "an odd one";
        QTest::newRow("spaced asterisks stay") << "a * b * c"
                                               << "a * b * c"
                                               << "a * b * c";
        QTest::newRow("tildes") << "~~gone~~"
                                << "~~gone~~"
                                << "gone";
        // A new paragraph started within a quote stays in it, so `more` gets the prefix without a
        // typed marker.
        QTest::newRow("quote marker") << "> said\nmore"
                                      << "> said\n> more"
                                      << "said\nmore";
        // The third backtick already opens the block, so the newline typed after it is the code's
        // first, empty line.
        QTest::newRow("no rules in code") << "```\n**x** `y`"
                                          << "```\n\n**x** `y`\n```"
                                          << "\n**x** `y`";
    }
    void inputRules()
    {
        QFETCH(QString, typed);
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        Typist t;
        t.type(typed);
        QCOMPARE(t.markdown(), markdown);
        QCOMPARE(t.doc.toPlainText(), shown);
    }

    // A mention is one piece: typed text beside it stays text, a backspace into it removes it.
    void mentionsAreWhole()
    {
        Typist t;
        t.type(u"hi @bo"_s);
        // Replaces `@bo` with `@Bob` at 3 to 7 plus a space, and returns the position after that
        // space, 8. That is why the next text is typed without a leading one.
        t.moveTo(t.model.insertMention(3, 6, u"@"_s, u"@bob:x.org"_s, u"Bob"_s));
        t.type(u"and #ge"_s);
        t.moveTo(t.model.insertMention(t.caret - 3, t.caret, u"#"_s, u"!r:x.org"_s, u"general"_s));
        QCOMPARE(t.doc.toPlainText(), "hi @Bob and #general ");
        // A mention covers its start but not its end: 3 and 6 are in `@Bob`, 7 is the space after
        // it. A position past the document's end is simply not in one.
        QVERIFY(t.model.inMention(3) && t.model.inMention(6) && t.model.inMention(12));
        QVERIFY(!t.model.inMention(2) && !t.model.inMention(7) && !t.model.inMention(100));
        // The space added after the last mention is trimmed from the Markdown.
        QCOMPARE(t.markdown(), "hi @bob:x.org and [#general](https://matrix.to/#/!r:x.org)");
        // Text typed right after a mention is text.
        t.moveTo(20);
        t.type(u"!"_s);
        QCOMPARE(t.markdown(), "hi @bob:x.org and [#general](https://matrix.to/#/!r:x.org)!");
        // The caret is right behind `@Bob`, so deleting one character removes all four. The spaces
        // on both sides stay, and Markdown keeps the pair, as only blank lines collapse.
        t.moveTo(7);
        t.backspace();
        QCOMPARE(t.doc.toPlainText(), "hi  and #general! ");
        QCOMPARE(t.markdown(), "hi  and [#general](https://matrix.to/#/!r:x.org)!");
        QVERIFY(t.model.toJson().contains("channelMention"));
        // The quotes in the search text keep it from matching `channelMention`.
        QVERIFY(!t.model.toJson().contains("\"mention\""));
    }
};

QTEST_MAIN(TestComposerDocument)
#include "tst_composer_document.moc"
