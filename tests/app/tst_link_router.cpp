// Clicked links: web addresses to the browser, Matrix permalinks inside the program, the rest
// nowhere.
#include "FakeHost.h"
#include "app/frame/LinkRouter.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillo;

class TestLinkRouter : public QObject {
    Q_OBJECT

private slots:
    void routesByKind_data()
    {
        // taken is what route() returns; opened and permalink are what it did. An empty value in
        // either means that nothing may happen on that side.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("permalink");
        QTest::newRow("web") << "https://example.org/a?b=1" << true << "https://example.org/a?b=1"
                             << "";
        // The scheme is matched without regard to case, yet the address is passed on unchanged.
        QTest::newRow("web, any case") << "HTTP://example.org" << true << "HTTP://example.org"
                                       << "";
        QTest::newRow("mail") << "mailto:a@example.org" << true << "mailto:a@example.org"
                              << "";
        // The identifier comes out decoded: %40 is @ and %3A is a colon.
        QTest::newRow("user permalink") << "https://matrix.to/#/%40ann%3Aexample.org" << true << ""
                                        << "@ann:example.org";
        // The via query is dropped; only the room id is reported.
        QTest::newRow("room permalink with via")
            << "https://matrix.to/#/!abc:example.org?via=example.org" << true << ""
            << "!abc:example.org";
        QTest::newRow("alias permalink") << "https://matrix.to/#/%23design%3Aexample.org" << true << ""
                                         << "#design:example.org";
        // "hello" starts with none of the Matrix marks such as @, ! or #, so it is opened as a
        // plain web page instead of being refused.
        QTest::newRow("permalink service, no identifier")
            << "https://matrix.to/#/hello" << true << "https://matrix.to/#/hello"
            << "";
        QTest::newRow("script") << "javascript:alert(1)" << false << ""
                                << "";
        QTest::newRow("file") << "file:///etc/passwd" << false << ""
                              << "";
        QTest::newRow("route") << "/settings" << false << ""
                               << "";
    }
    void routesByKind()
    {
        QFETCH(QString, address);
        test::FakeHost host;
        // Given without "#/", which the router adds itself, as the next check shows.
        app::LinkRouter router(host, "https://matrix.to/");
        QCOMPARE(router.permalinkPrefix(), "https://matrix.to/#/");
        QSignalSpy permalinks(&router, &app::LinkRouter::permalink);
        QTEST(router.route(address), "taken");
        QFETCH(QString, opened);
        // Compares the whole list, so opening an address twice fails as well.
        QCOMPARE(host.opened, opened.isEmpty() ? QStringList() : QStringList { opened });
        QFETCH(QString, permalink);
        // The event loop does not run in between, so the signal has to be sent during route()
        // itself.
        QCOMPARE(permalinks.size(), permalink.isEmpty() ? 0 : 1);
        if (!permalink.isEmpty())
            QCOMPARE(permalinks.first().first().toString(), permalink);
    }
};

QTEST_GUILESS_MAIN(TestLinkRouter)
#include "tst_link_router.moc"
