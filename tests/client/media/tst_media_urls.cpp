#include "client/media/MediaUrls.h"
#include "matrix/Client.h"
#include "matrix/store/SyncStore.h"

#include <QTest>

using namespace quillo;
using namespace Qt::StringLiterals;

class TstMediaUrls : public QObject
{
    Q_OBJECT
private slots:
    void addresses_data();
    void addresses();
    void withoutClient();
};

static std::unique_ptr<matrix::Client> makeClient()
{
    matrix::ClientConfig c;
    c.homeserver = QUrl(u"https://hs.example//"_s);
    c.userId = u"@me:hs.example"_s;
    return std::make_unique<matrix::Client>(c, matrix::SyncStore::openInMemory());
}

void TstMediaUrls::addresses_data()
{
    QTest::addColumn<QString>("mxc");
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("thumb");
    const QString base = u"https://hs.example/_matrix/client/v1/media/thumbnail/"_s;
    QTest::newRow("48 asks 96") << u"mxc://hs.example/abc"_s << 48.0
                                << base + u"hs.example/abc?width=96&height=96&method=crop&allow_redirect=true"_s;
    QTest::newRow("200 capped at 256") << u"mxc://hs.example/abc"_s << 200.0
                                       << base + u"hs.example/abc?width=256&height=256&method=crop&allow_redirect=true"_s;
    QTest::newRow("port and ipv6") << u"mxc://[::1]:8448/a_b-C"_s << 96.0
                                   << base + u"[::1]:8448/a_b-C?width=192&height=192&method=crop&allow_redirect=true"_s;
    QTest::newRow("three parts") << u"mxc://hs.example/a/b"_s << 96.0 << QString();
    QTest::newRow("one part") << u"mxc://hs.example"_s << 96.0 << QString();
    QTest::newRow("empty id") << u"mxc://hs.example/"_s << 96.0 << QString();
    QTest::newRow("bad server") << u"mxc://hs example/abc"_s << 96.0 << QString();
    QTest::newRow("query smuggled") << u"mxc://hs.example/abc?x=1"_s << 96.0 << QString();
    QTest::newRow("http") << u"https://hs.example/abc"_s << 96.0 << QString();
    QTest::newRow("empty") << QString() << 96.0 << QString();
}

void TstMediaUrls::addresses()
{
    QFETCH(QString, mxc);
    QFETCH(double, size);
    QFETCH(QString, thumb);
    auto client = makeClient();
    QCOMPARE(client::avatarThumbnailUrl(client.get(), mxc, size), thumb);
    if (thumb.isEmpty()) {
        QVERIFY(client::downloadUrl(client.get(), mxc).isEmpty());
        return;
    }
    QCOMPARE(client::downloadUrl(client.get(), u"mxc://hs.example/abc"_s),
             u"https://hs.example/_matrix/client/v1/media/download/hs.example/abc?allow_redirect=true"_s);
    QCOMPARE(client::scaledImageUrl(client.get(), u"mxc://hs.example/abc"_s, 800, 600),
             u"https://hs.example/_matrix/client/v1/media/thumbnail/hs.example/abc?width=800&height=600&method=scale&allow_redirect=true"_s);
}

void TstMediaUrls::withoutClient()
{
    QVERIFY(client::avatarThumbnailUrl(nullptr, u"mxc://hs.example/abc"_s, 96).isEmpty());
    QVERIFY(client::downloadUrl(nullptr, u"mxc://hs.example/abc"_s).isEmpty());
}

QTEST_GUILESS_MAIN(TstMediaUrls)
#include "tst_media_urls.moc"
