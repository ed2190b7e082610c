/*
 * Checks the user interface settings: how stored texts become values at start, how setters write
 * them back, and how windows and panes open and close. Most tests seed a Fixture's storage, call
 * start() to build the UiStore over it, then compare the store's getters with the raw storage
 * keys. Theme tests also watch Looks, which combines the chosen theme with a fake desktop colour
 * scheme. Seeding has to come before start(), because the stored values are read there. The skin
 * and the emoji list are tested directly on a storage, without a UiStore.
 */
#include "FakeColorScheme.h"
#include "FakeHost.h"
#include "app/Bootstrap.h"
#include "app/looks/Looks.h"
#include "app/ui/FileCategories.h"
#include "app/ui/FrequentEmoji.h"
#include "app/ui/UiStore.h"
#include "core/LocalStorage.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillo;

class TestUiStore : public QObject {
    Q_OBJECT

    struct Fixture {
        // Member order matters: looks is given the address of scheme, and ui comes last so that it
        // is destroyed before the storage, host and looks it was built from.
        core::LocalStorage storage { QString() };
        test::FakeHost host;
        test::FakeColorScheme scheme;
        app::Looks looks { &scheme };
        std::unique_ptr<app::UiStore> ui;

        // Kept apart from construction so that a test can fill the storage or set the desktop
        // scheme first.
        void start() { ui = std::make_unique<app::UiStore>(storage, host, looks); }
    };

private slots:
    void firstStartDefaults()
    {
        Fixture f;
        // readSkin does more than read: with neither a skin nor a theme stored it also writes the
        // dark theme, which start() then picks up. That is why it runs first here.
        QCOMPARE(app::Bootstrap::readSkin(f.storage), QStringLiteral("branchy"));
        QCOMPARE(f.storage.getItem("quillo.theme"), QStringLiteral("dark"));
        f.start();
        QCOMPARE(f.ui->theme(), QStringLiteral("dark"));
        QCOMPARE(f.looks.theme(), QStringLiteral("dark"));
        QCOMPARE(f.ui->scale(), 1.0);
        QCOMPARE(f.ui->allowedFileCategories(), app::allFileCategoryIds());
        QVERIFY(f.ui->linkifyMessages() && f.ui->showMessagePreviews() && f.ui->linkPreviews());
        QVERIFY(f.ui->spacesRailOpen() && f.ui->showFullIds());
        QVERIFY(!f.ui->chatFocus());
        // The known list is written at every start; the allowed list only once it exists.
        QCOMPARE(
            app::parseIdList(f.storage.getItem("quillo.knownFileCategories")), app::allFileCategoryIds());
        QVERIFY(!f.storage.contains("quillo.allowedFileCategories"));
    }

    void themeIsWrittenOnlyOnTheVeryFirstRun_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("expectedSkin");
        QTest::addColumn<QString>("expectedTheme");
        // Either key on its own marks an earlier run. A stored skin without a theme therefore
        // leaves the theme unwritten, and a stored theme is kept as it is.
        QTest::newRow("skin stored, no theme") << "simple" << QString() << "simple" << QString();
        QTest::newRow("theme stored, no skin") << QString() << "light"
                                               << "branchy"
                                               << "light";
        QTest::newRow("classic") << "classic" << QString() << "classic" << QString();
        // An unknown skin falls back to classic, whereas a missing one gives branchy.
        QTest::newRow("unknown skin") << "neon"
                                      << "system"
                                      << "classic"
                                      << "system";
    }
    void themeIsWrittenOnlyOnTheVeryFirstRun()
    {
        QFETCH(QString, skin);
        QFETCH(QString, theme);
        core::LocalStorage storage { QString() };
        // A null string in the table means the key is absent, so nothing is stored for it.
        if (!skin.isNull())
            storage.setItem("quillo_skin", skin);
        if (!theme.isNull())
            storage.setItem("quillo.theme", theme);
        // This call must come before the theme check, since it is the step that could write the
        // theme.
        QTEST(app::Bootstrap::readSkin(storage), "expectedSkin");
        QTEST(storage.getItem("quillo.theme"), "expectedTheme");
    }

    // Finite positive numbers are clamped to 0.8 through 1.4, so 3 gives 1.4 and 0.5 gives 0.8.
    // Text, zero, negative and non-finite values are not clamped but replaced by 1.0: -2 gives
    // 1.0, not 0.8.
    void storedScaleIsSanitised_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("scale");
        QTest::newRow("zero") << "0" << 1.0;
        QTest::newRow("text") << "abc" << 1.0;
        QTest::newRow("negative") << "-2" << 1.0;
        QTest::newRow("infinite") << "inf" << 1.0;
        QTest::newRow("nan") << "nan" << 1.0;
        QTest::newRow("empty") << "" << 1.0;
        QTest::newRow("too big") << "3" << 1.4;
        QTest::newRow("too small") << "0.5" << 0.8;
        QTest::newRow("in range") << "1.15" << 1.15;
    }
    void storedScaleIsSanitised()
    {
        QFETCH(QString, stored);
        Fixture f;
        f.storage.setItem("quillo.scale", stored);
        f.start();
        QTEST(f.ui->scale(), "scale");
    }

    void settersWriteTheirKeysAtOnce()
    {
        Fixture f;
        f.start();
        // The setter clamps before it stores, so 7 is written as 1.4 and the key agrees with the
        // getter.
        f.ui->setScale(7);
        QCOMPARE(f.ui->scale(), 1.4);
        QCOMPARE(f.storage.getItem("quillo.scale"), QStringLiteral("1.4"));
        f.ui->setScale(1.15);
        QCOMPARE(f.storage.getItem("quillo.scale"), QStringLiteral("1.15"));
        f.ui->setTheme("light");
        QCOMPARE(f.storage.getItem("quillo.theme"), QStringLiteral("light"));
        QCOMPARE(f.looks.theme(), QStringLiteral("light"));
        f.ui->setLinkifyMessages(false);
        QCOMPARE(f.storage.getItem("quillo.linkifyMessages"), QStringLiteral("false"));
        f.ui->setShowMessagePreviews(false);
        QCOMPARE(f.storage.getItem("quillo.showMessagePreviews"), QStringLiteral("false"));
        f.ui->setLinkPreviews(false);
        QCOMPARE(f.storage.getItem("quillo.linkPreviews"), QStringLiteral("false"));
        // Chat focus starts off, so one toggle turns it on, and it is stored as 1 where the other
        // switches use true or false texts. The spaces rail starts open, so its toggle closes it.
        f.ui->toggleChatFocus();
        QCOMPARE(f.storage.getItem("quillo.chatFocus"), QStringLiteral("1"));
        f.ui->toggleSpacesRail();
        QCOMPARE(f.storage.getItem("quillo.spacesRailOpen"), QStringLiteral("false"));
        f.ui->setShowFullIds(false);
        QCOMPARE(f.storage.getItem("quillo.showFullIds"), QStringLiteral("false"));

        // A fresh store over the same storage reads everything back.
        Fixture g;
        // Each Fixture owns its storage, so the keys are copied over before g starts.
        for (const QString &key : f.storage.keys())
            g.storage.setItem(key, f.storage.getItem(key));
        g.start();
        QCOMPARE(g.ui->scale(), 1.15);
        QCOMPARE(g.ui->theme(), QStringLiteral("light"));
        QVERIFY(!g.ui->linkifyMessages() && !g.ui->showMessagePreviews() && !g.ui->linkPreviews());
        QVERIFY(g.ui->chatFocus() && !g.ui->spacesRailOpen() && !g.ui->showFullIds());
    }

    void switchTextsAreReadAsStored()
    {
        // Only "false" turns these off and only "1" turns chat focus on.
        Fixture f;
        f.storage.setItem("quillo.linkifyMessages", "0");
        f.storage.setItem("quillo.chatFocus", "true");
        // A theme name that is not known is read as system.
        f.storage.setItem("quillo.theme", "sepia");
        f.start();
        QVERIFY(f.ui->linkifyMessages());
        QVERIFY(!f.ui->chatFocus());
        QCOMPARE(f.ui->theme(), QStringLiteral("system"));
    }

    // The result is the stored allowed list without duplicates, plus the categories that the known
    // list does not name. The known list is what separates a category the user turned off from one
    // that did not exist when the list was saved. Allowed text that is absent or is not a JSON
    // array gives all categories.
    void fileCategoryMerge_data()
    {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("known");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = app::allFileCategoryIds();
        // Built from the current ids, so the row stays right when other categories are added.
        QStringList allButConfig = all;
        allButConfig.removeAll("config");
        const QString allButConfigJson = app::writeIdList(allButConfig);

        QTest::newRow("absent") << QString() << QString() << all;
        QTest::newRow("unreadable") << "{not json" << QString() << all;
        QTest::newRow("not an array") << "{\"images\":true}" << QString() << all;
        // A list that predates "config": the new category starts allowed.
        QTest::newRow("new category")
            << "[\"images\",\"pdf\"]" << allButConfigJson << QStringList { "images", "pdf", "config" };
        // The user had turned "config" off knowingly: it stays off.
        QTest::newRow("turned off stays off")
            << "[\"images\"]" << app::writeIdList(all) << QStringList { "images" };
        // The first occurrence decides the order, so pdf stays ahead of images.
        QTest::newRow("duplicates dropped")
            << "[\"pdf\",\"pdf\",\"images\"]" << app::writeIdList(all) << QStringList { "pdf", "images" };
        // An unreadable known list counts as naming nothing, so all categories look new and are
        // added to the empty allowed list.
        QTest::newRow("unknown known list") << "[]"
                                            << "garbage" << all;
    }
    void fileCategoryMerge()
    {
        QFETCH(QString, allowed);
        QFETCH(QString, known);
        QFETCH(QStringList, expected);
        Fixture f;
        if (!allowed.isNull())
            f.storage.setItem("quillo.allowedFileCategories", allowed);
        if (!known.isNull())
            f.storage.setItem("quillo.knownFileCategories", known);
        f.start();
        QCOMPARE(f.ui->allowedFileCategories(), expected);
        // Whatever was stored before, start() replaces the known list with the current ids, so a
        // new category is added once and can be turned off afterwards.
        QCOMPARE(
            app::parseIdList(f.storage.getItem("quillo.knownFileCategories")), app::allFileCategoryIds());
        // The merged list must also be written back, but this is checked only for rows whose
        // allowed text can be parsed.
        if (app::parseIdList(allowed))
            QCOMPARE(app::parseIdList(f.storage.getItem("quillo.allowedFileCategories")), expected);
    }

    // The text after the last point is looked up without regard to case, so backup.tar.gz is
    // judged by gz. A name without a point is looked up whole: key is a listed extension, report
    // is not. The file may be given as a string or as a QUrl.
    void isFileAllowed_data()
    {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QVariant>("file");
        QTest::addColumn<bool>("result");
        const QStringList all = app::allFileCategoryIds();
        QTest::newRow("upper-case extension") << all << QVariant("Holiday.JPG") << true;
        QTest::newRow("last point counts") << all << QVariant("backup.tar.gz") << true;
        QTest::newRow("no extension") << all << QVariant("report") << false;
        QTest::newRow("whole name as extension") << all << QVariant("key") << true;
        QTest::newRow("unknown extension") << all << QVariant("setup.exe") << false;
        QTest::newRow("category off") << QStringList { "pdf" } << QVariant("a.png") << false;
        QTest::newRow("nothing allowed") << QStringList {} << QVariant("a.pdf") << false;
        QTest::newRow("path") << all << QVariant("/home/me/a.b/notes") << false;
        QTest::newRow("file address") << all << QVariant(QUrl("file:///tmp/x.dir/a.yaml")) << true;
        QTest::newRow("trailing point") << all << QVariant("archive.") << false;
    }
    void isFileAllowed()
    {
        QFETCH(QStringList, allowed);
        QFETCH(QVariant, file);
        Fixture f;
        f.start();
        // Set through the setter after start(). Seeding the storage instead would run the merge,
        // which could add categories that the row leaves out.
        f.ui->setAllowedFileCategories(allowed);
        QTEST(f.ui->isFileAllowed(file), "result");
    }

    void systemThemeFollowsTheDesktopLive()
    {
        Fixture f;
        f.storage.setItem("quillo.theme", "system");
        // The desktop is light before the store starts, against the dark preference given to looks
        // below. The stored system theme must win, so start() has to end in light.
        f.scheme.light = true;
        f.looks.setThemePreference("dark"); // what a previous run may have left
        f.start();
        QCOMPARE(f.looks.theme(), QStringLiteral("light"));
        // Created after start(), so it counts only the switch caused by the desktop change.
        QSignalSpy themeSpy(&f.looks, &app::Looks::themeChanged);
        f.scheme.set(false);
        QCOMPARE(f.looks.theme(), QStringLiteral("dark"));
        QCOMPARE(themeSpy.count(), 1);
        // A chosen theme no longer follows the desktop.
        f.ui->setTheme("dark");
        f.scheme.set(true);
        QCOMPARE(f.looks.theme(), QStringLiteral("dark"));
        // Going back to system takes the desktop's present state at once: it has been light since
        // the last set(true), and no further change is needed.
        f.ui->setTheme("system");
        QCOMPARE(f.looks.theme(), QStringLiteral("light"));
    }

    void transientOpenersAndClosers()
    {
        Fixture f;
        f.start();
        f.ui->openAddAccount({ { "hs", "acme" }, { "user", "@me" }, { "other", "x" } });
        QVERIFY(f.ui->addAccountOpen());
        // Only the known prefill keys are taken over; other is dropped.
        QCOMPARE(f.ui->addAccountPrefill(), (QVariantMap { { "hs", "acme" }, { "user", "@me" } }));
        f.ui->closeAddAccount();
        QVERIFY(!f.ui->addAccountOpen());
        QVERIFY(f.ui->addAccountPrefill().isEmpty());

        f.ui->openSecurity();
        // While locked, a close request is ignored and the view stays open. It has to be unlocked
        // before closeSecurity works.
        f.ui->setSecurityLocked(true);
        f.ui->closeSecurity();
        QVERIFY(f.ui->securityOpen());
        f.ui->setSecurityLocked(false);
        f.ui->closeSecurity();
        QVERIFY(!f.ui->securityOpen());

        f.ui->openGamesDock("!r", "$s");
        // Opening the window while the dock is open moves the games out of the dock: the dock
        // becomes invalid and the window remembers where it came from.
        f.ui->openGames("!r", "$t");
        QVERIFY(f.ui->gamesWindowFromDock());
        QVERIFY(!f.ui->gamesDock().isValid());
        QCOMPARE(f.ui->gamesFocus().toMap().value("startId"), QVariant("$t"));
        // The reverse way: opening the dock clears the window's focus, so the two do not hold a
        // game at the same time.
        f.ui->openGamesDock("!r", "$t");
        QVERIFY(!f.ui->gamesFocus().isValid());
        f.ui->closeGames();
        QVERIFY(f.ui->gamesDock().isValid()); // closing the window leaves the dock alone
        // The dock must be closed first, or the next openGames would again count as coming from
        // it.
        f.ui->closeGamesDock();
        f.ui->openGames("!r", "$u");
        QVERIFY(!f.ui->gamesWindowFromDock());

        f.ui->showConversation();
        // Choosing a tab also brings the list pane back, even after showConversation.
        f.ui->setMobileTab("mentions");
        QCOMPARE(f.ui->mobilePane(), QStringLiteral("list"));
        QCOMPARE(f.ui->mobileTab(), QStringLiteral("mentions"));
    }

    // Most recent first, no copies, at most 24; unreadable content is an empty list.
    void frequentEmoji()
    {
        core::LocalStorage storage { QString() };
        // The last text is a valid array, but none of its entries is a string, so nothing is left
        // of it.
        for (const char *stored : { "", "not json", "{\"a\":1}", "[1, null, {}]" }) {
            storage.setItem(app::FrequentEmoji::kKey, QString::fromUtf8(stored));
            QVERIFY(app::FrequentEmoji(storage).list().isEmpty());
        }
        app::FrequentEmoji frequent(storage);
        QSignalSpy changed(&frequent, &app::FrequentEmoji::listChanged);
        frequent.use("👍");
        frequent.use("🎉");
        frequent.use("👍");
        QCOMPARE(frequent.list(), QStringList({ "👍", "🎉" }));
        // The third use only moves an entry to the front, yet it signals too, since the order has
        // changed.
        QCOMPARE(changed.count(), 3);
        // Twenty-four new entries, 0 to 23, fill the list exactly and push out both emoji. The
        // newest, 23, ends up first.
        for (int i = 0; i < 24; ++i)
            frequent.use(QString::number(i));
        QCOMPARE(frequent.list().size(), 24);
        QCOMPARE(frequent.list().first(), "23");
        QVERIFY(!frequent.list().contains("🎉"));
        // A second object over the same storage must read the same list in the same order.
        QCOMPARE(app::FrequentEmoji(storage).list(), frequent.list()); // stored
    }
};

QTEST_GUILESS_MAIN(TestUiStore)
#include "tst_uistore.moc"
