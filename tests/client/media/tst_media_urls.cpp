/*
 * Checks how mxc content addresses turn into HTTP media URLs: cropped avatar thumbnails, scaled
 * images and downloads. Each table row builds a fresh client over an in-memory store and compares
 * whole URL strings, so the order of query items matters as well. One table feeds good and
 * malformed addresses with sizes; the other feeds server version answers, which decide the path
 * prefix. A refused address or a null client shows as an empty URL.
 */
#include "client/media/MediaUrls.h"
#include "matrix/Client.h"
#include "matrix/store/SyncStore.h"

#include <QJsonArray>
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
    void prefixFollowsTheServer_data();
    void prefixFollowsTheServer();
};

// The homeserver ends in two slashes while the expected URLs hold one, so trailing slashes have to
// go before the path is appended.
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
    // The size is doubled before it is asked for: 48 gives 96.
    QTest::newRow("48 asks 96") << u"mxc://hs.example/abc"_s << 48.0
                                << base + u"hs.example/abc?width=96&height=96&method=crop&allow_redirect=true"_s;
    // Doubling comes first and the cap second: 200 gives 400, cut to 256.
    QTest::newRow("200 capped at 256") << u"mxc://hs.example/abc"_s << 200.0
                                       << base + u"hs.example/abc?width=256&height=256&method=crop&allow_redirect=true"_s;
    // Colons and brackets of an IPv6 server must reach the path unencoded, and so must "_" and "-"
    // in the id.
    QTest::newRow("port and ipv6") << u"mxc://[::1]:8448/a_b-C"_s << 96.0
                                   << base + u"[::1]:8448/a_b-C?width=192&height=192&method=crop&allow_redirect=true"_s;
    QTest::newRow("three parts") << u"mxc://hs.example/a/b"_s << 96.0 << QString();
    QTest::newRow("one part") << u"mxc://hs.example"_s << 96.0 << QString();
    QTest::newRow("empty id") << u"mxc://hs.example/"_s << 96.0 << QString();
    QTest::newRow("bad server") << u"mxc://hs example/abc"_s << 96.0 << QString();
    // Let through, the "?" would start the query early and put "x=1" ahead of the real items.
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
    // An address refused for a thumbnail must be refused for a download too.
    if (thumb.isEmpty()) {
        QVERIFY(client::downloadUrl(client.get(), mxc).isEmpty());
        return;
    }
    QCOMPARE(client::downloadUrl(client.get(), u"mxc://hs.example/abc"_s),
             u"https://hs.example/_matrix/client/v1/media/download/hs.example/abc?allow_redirect=true"_s);
    // Unlike avatars, the size is passed on as given: 800 by 600 is neither doubled nor capped at
    // 256.
    QCOMPARE(client::scaledImageUrl(client.get(), u"mxc://hs.example/abc"_s, 800, 600),
             u"https://hs.example/_matrix/client/v1/media/thumbnail/hs.example/abc?width=800&height=600&method=scale&allow_redirect=true"_s);
}

void TstMediaUrls::withoutClient()
{
    QVERIFY(client::avatarThumbnailUrl(nullptr, u"mxc://hs.example/abc"_s, 96).isEmpty());
    QVERIFY(client::downloadUrl(nullptr, u"mxc://hs.example/abc"_s).isEmpty());
}

void TstMediaUrls::prefixFollowsTheServer_data()
{
    QTest::addColumn<QJsonObject>("versions"); // empty: not known yet
    QTest::addColumn<QString>("prefix");
    const QString v1 = u"https://hs.example/_matrix/client/v1/media/"_s,
                  legacy = u"https://hs.example/_matrix/media/v3/"_s;
    const auto answer = [](const QStringList &v, const QJsonObject &features = {}) {
        return QJsonObject { { u"versions"_s, QJsonArray::fromStringList(v) },
            { u"unstable_features"_s, features } };
    };
    QTest::newRow("not known yet") << QJsonObject() << v1;
    // Compared as text, "v1.2" would sort after "v1.11" and pick the wrong prefix; the parts have
    // to be compared as numbers.
    QTest::newRow("v1.2") << answer({ u"r0.6.1"_s, u"v1.1"_s, u"v1.2"_s }) << legacy;
    QTest::newRow("v1.10") << answer({ u"v1.10"_s }) << legacy;
    QTest::newRow("v1.11") << answer({ u"v1.2"_s, u"v1.11"_s }) << v1;
    // The flag alone is enough, although the listed version is below v1.11.
    QTest::newRow("v1.10 with the stable flag")
        << answer({ u"v1.10"_s }, { { u"org.matrix.msc3916.stable"_s, true } }) << v1;
}

void TstMediaUrls::prefixFollowsTheServer()
{
    QFETCH(QJsonObject, versions);
    QFETCH(QString, prefix);
    auto client = makeClient();
    // An empty object means the client is left as built, which must give the v1 prefix.
    if (!versions.isEmpty())
        client->setServerSupport(matrix::ServerSupport::fromVersions(versions));
    QCOMPARE(client::downloadUrl(client.get(), u"mxc://hs.example/abc"_s),
        prefix + u"download/hs.example/abc?allow_redirect=true"_s);
    QCOMPARE(client::avatarThumbnailUrl(client.get(), u"mxc://hs.example/abc"_s, 48),
        prefix + u"thumbnail/hs.example/abc?width=96&height=96&method=crop&allow_redirect=true"_s);
}

QTEST_GUILESS_MAIN(TstMediaUrls)
#include "tst_media_urls.moc"
