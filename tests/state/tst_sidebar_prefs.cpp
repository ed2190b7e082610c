// The sidebar preferences: normalising any stored shape, the section rules, saving with the
// two generation counters, and the per-account drafts.
#include "core/LocalStorage.h"
#include "state/Drafts.h"
#include "state/SidebarPrefsSync.h"
#include "state/SidebarSections.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace quillo;
using client::SidebarPrefs;

Q_DECLARE_METATYPE(SidebarPrefs)

namespace {
// QJsonDocument parses an object or an array at the top level, so the text is wrapped in brackets
// and taken out again as element 0. "null" becomes "[null]" and gives a JSON null; text that does
// not parse leaves an empty array, whose element 0 is an undefined value.
QJsonValue json(const char *text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    return doc.array().at(0);
}

// Saves that finish only when the test says so.
struct FakeSaves {
    // Unfinished saves, oldest first, each holding the preferences that were sent and the callback
    // that reports their result.
    QList<std::pair<SidebarPrefs, matrix::Callback<matrix::VoidResult>>> pending;
    // The returned function keeps a pointer to this object, so a FakeSaves must outlive the sync
    // that uses it. Declaring it before the sync gives that order.
    state::SidebarPrefsSync::Save save()
    {
        return [this](const SidebarPrefs &p, matrix::Callback<matrix::VoidResult> done) {
            pending.append({ p, std::move(done) });
        };
    }
    void finish(bool ok = true)
    {
        // The entry leaves the list before its callback runs, because the callback may start the
        // next save at once and append to the same list. At least one save must be pending here.
        auto [prefs, done] = pending.takeFirst();
        done(ok ? matrix::VoidResult {} : matrix::VoidResult::failure(matrix::MatrixError::local("offline")));
    }
};
} // namespace

class TestSidebarPrefs : public QObject {
    Q_OBJECT

private slots:
    void normalisesAnyShape_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("folded");
        const QStringList defaults { "fav", "convo", "dm" };
        QTest::newRow("missing") << "null" << defaults << QStringList() << QStringList();
        QTest::newRow("not an object") << "[1,2]" << defaults << QStringList() << QStringList();
        // Stored keys keep their place in front and the missing ones follow in default order: "dm"
        // is there, so "fav" and "convo" are appended.
        QTest::newRow("only dm") << R"({"order":["dm"]})" << QStringList { "dm", "fav", "convo" }
                                 << QStringList() << QStringList();
        // A list of the wrong type counts as absent, while a real array loses just its entries
        // that are not strings: [1,"fav",null,true] leaves "fav".
        QTest::newRow("wrong types") << R"({"order":"dm","hidden":{"a":1},"folded":[1,"fav",null,true]})"
                                     << defaults << QStringList() << QStringList { "fav" };
        // The unknown "x" and the second "dm" survive, and the missing "fav" and "convo" still go
        // to the end.
        QTest::newRow("others and duplicates stay")
            << R"({"v":7,"order":["x","dm","dm"],"hidden":["convo","convo"],"extra":1})"
            << QStringList { "x", "dm", "dm", "fav", "convo" } << QStringList { "convo", "convo" }
            << QStringList();
    }
    void normalisesAnyShape()
    {
        QFETCH(QString, content);
        const SidebarPrefs p = client::normalizeSidebarPrefs(json(content.toUtf8().constData()));
        QTEST(p.order, "order");
        QTEST(p.hidden, "hidden");
        QTEST(p.folded, "folded");
        const QJsonObject written = p.toJson();
        // The version written is 1 even for the row that stored 7, and its "extra" key is dropped.
        // QJsonObject returns its keys sorted, hence the alphabetical list below.
        QCOMPARE(written.value("v").toInt(), 1);
        QCOMPARE(written.keys(), QStringList({ "folded", "hidden", "order", "v" }));
    }

    void sectionRules()
    {
        // The steps on p build on each other: its order, folded and hidden lists carry over to the
        // end of the test.
        SidebarPrefs p = client::normalizeSidebarPrefs(QJsonValue());
        QVERIFY(!state::moveSection(p, "fav", -1)); // first already
        QVERIFY(!state::moveSection(p, "dm", 1)); // last already
        QVERIFY(!state::moveSection(p, "nope", 1));
        QVERIFY(state::moveSection(p, "dm", -1));
        QCOMPARE(p.order, QStringList({ "fav", "dm", "convo" }));

        // A foreign key between two sections counts as a neighbour.
        SidebarPrefs q = client::normalizeSidebarPrefs(json(R"({"order":["fav","x","convo","dm"]})"));
        // "convo" at index 2 trades places with "x" at index 1, although "x" is no known section.
        QVERIFY(state::moveSection(q, "convo", -1));
        QCOMPARE(q.order, QStringList({ "fav", "convo", "x", "dm" }));

        QVERIFY(state::toggleSectionFolded(p, "dm"));
        QCOMPARE(p.folded, QStringList({ "dm" }));
        QVERIFY(state::toggleSectionFolded(p, "dm"));
        QVERIFY(p.folded.isEmpty());

        // The second-to-last shown section hides; the last one is refused.
        QVERIFY(state::toggleSectionHidden(p, "fav"));
        // Three sections are shown at first; hiding "fav" leaves two and hiding "dm" leaves one,
        // so "convo" has to stay.
        QVERIFY(state::toggleSectionHidden(p, "dm"));
        QCOMPARE(state::shownSectionCount(p), 1);
        QVERIFY(!state::toggleSectionHidden(p, "convo"));
        // The same call shows a hidden section again, so "dm" leaves the list and "fav" remains.
        QVERIFY(state::toggleSectionHidden(p, "dm"));
        QCOMPARE(p.hidden, QStringList({ "fav" }));
    }

    void quickChangesMakeOneSaveAndEchoesWaitForIt()
    {
        FakeSaves saves;
        state::SidebarPrefsSync sync(saves.save());
        // The function passed in edits the preferences and returns whether anything changed; here
        // each edit succeeds and raises the local generation by one.
        QVERIFY(sync.change([](SidebarPrefs &p) { return state::moveSection(p, "dm", -1); }));
        QVERIFY(sync.change([](SidebarPrefs &p) { return state::toggleSectionFolded(p, "fav"); }));
        QCOMPARE(sync.localGeneration(), 2u);
        // Nothing is sent at once: the save waits for the changes to settle.
        QVERIFY(saves.pending.isEmpty());
        QVERIFY(sync.saveScheduled());
        QTRY_COMPARE_WITH_TIMEOUT(saves.pending.size(), 1, 5000);
        const SidebarPrefs sent = saves.pending.first().first;
        QCOMPARE(sent.order, QStringList({ "fav", "dm", "convo" }));
        QCOMPARE(sent.folded, QStringList({ "fav" }));

        // An echo of the old state before the save ends changes nothing.
        sync.receive(client::normalizeSidebarPrefs(QJsonValue()));
        // Two local changes are not yet saved, so the incoming record must not overwrite them.
        QCOMPARE(sync.prefs(), sent);
        // A failed save still counts as finished; then the server's record is taken again.
        saves.finish(false);
        QCOMPARE(sync.savedGeneration(), 2u);
        SidebarPrefs remote = client::normalizeSidebarPrefs(json(R"({"order":["convo"]})"));
        // The spy starts after the earlier changes, so it counts the signal of this one receive().
        QSignalSpy changed(&sync, &state::SidebarPrefsSync::changed);
        sync.receive(remote);
        QCOMPARE(sync.prefs(), remote);
        QCOMPARE(changed.size(), 1);

        // Saves run one at a time, in order.
        sync.change([](SidebarPrefs &p) { return state::toggleSectionFolded(p, "dm"); });
        QTRY_COMPARE_WITH_TIMEOUT(saves.pending.size(), 1, 5000);
        sync.change([](SidebarPrefs &p) { return state::toggleSectionFolded(p, "convo"); });
        // The delay has run out, yet the first save is still unanswered, so the second has to wait
        // inside the sync.
        QTRY_VERIFY_WITH_TIMEOUT(!sync.saveScheduled(), 5000);
        QCOMPARE(saves.pending.size(), 1); // queued behind the running one
        saves.finish();
        // Finishing the first save hands over the second within the same call, so the size is 1
        // again without waiting for the event loop.
        QCOMPARE(saves.pending.size(), 1);
        QCOMPARE(saves.pending.first().first.folded, QStringList({ "dm", "convo" }));
        saves.finish();
        QCOMPARE(sync.savedGeneration(), sync.localGeneration());

        sync.clear();
        QCOMPARE(sync.prefs(), client::normalizeSidebarPrefs(QJsonValue()));
    }

    void draftsBelongToTheirAccount()
    {
        core::LocalStorage storage { QString() };
        state::Drafts drafts(storage);
        drafts.load("@a:x");
        drafts.set("!r", "hello <b>there</b>");
        drafts.set("!s", "   ");
        QCOMPARE(drafts.get("!r"), "hello <b>there</b>");
        // A draft of nothing but spaces is not kept.
        QVERIFY(drafts.get("!s").isNull());
        drafts.load("@b:x");
        QVERIFY(drafts.get("!r").isNull());
        drafts.set("!r", "other account");
        // Going back to the first account finds its draft untouched by the one set under the same
        // room id for the other account.
        drafts.load("@a:x");
        QCOMPARE(drafts.get("!r"), "hello <b>there</b>");
        drafts.set("!r", "");
        QVERIFY(drafts.get("!r").isNull());
        // Setting an empty text removes the entry but leaves an empty object under the account's
        // key. It also shows that the blank "!s" draft was never stored.
        QCOMPARE(storage.getItem("quillo.drafts:@a:x"), "{}");
        drafts.forget();
        QVERIFY(drafts.owner().isEmpty());
        QCOMPARE(state::Drafts::keyFor({}), "quillo.drafts:anon");
        // Unreadable stored JSON counts as empty.
        storage.setItem("quillo.drafts:@c:x", "{not json");
        drafts.load("@c:x");
        QVERIFY(drafts.get("!r").isNull());
    }
};

QTEST_GUILESS_MAIN(TestSidebarPrefs)
#include "tst_sidebar_prefs.moc"
