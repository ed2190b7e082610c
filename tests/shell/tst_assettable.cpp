/*
 * Tests the packed asset table from two sources: a small fixture table for exact lookup, unpacking
 * and damaged entries, and the built-in table for the files, images and fonts of the shell. A slot
 * ending in _data() feeds rows to the test of the same name, which runs once per row. The bundle
 * icons are read straight from disk instead. The tests share no fields, but the font test changes
 * the application-wide font.
 */
#include "shell/assettable/AssetImageProvider.h"
#include "shell/assettable/AssetTable.h"
#include "shell/assettable/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>
#include <QTest>

namespace quillo::shell {
AssetData fixtureAssetData(); // packed from fixtures/ by the build
}

using namespace quillo::shell;

class TestAssetTable : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void lookupIsExact_data();
    void lookupIsExact();
    void damagedEntriesReadAsAbsent_data();
    void damagedEntriesReadAsAbsent();
    void builtInTableHoldsTheShellsFiles();
    void imageProviderServesTableImages();
    void interIsRegisteredInAllWeightsAndScripts();
    void bundleIconsAreDrawn();
};

void TestAssetTable::roundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("file");
    QTest::newRow("text") << "/hello.txt" << "hello.txt";
    QTest::newRow("every byte value, quotes and backslashes") << "/data/bytes.bin" << "bytes.bin";
    QTest::newRow("empty file") << "/empty.txt" << "empty.txt";
    // The content is that of hello.txt, so this row differs from the first in its key alone and
    // tests how the key is encoded.
    QTest::newRow("non-ASCII key") << QStringLiteral("/naïve.txt") << "hello.txt";
}

void TestAssetTable::roundTrip()
{
    QFETCH(QString, key);
    QFETCH(QString, file);
    QFile original(QStringLiteral(QUILLO_FIXTURES "/") + file);
    QVERIFY(original.open(QIODevice::ReadOnly));

    const AssetTable table(fixtureAssetData());
    QVERIFY(table.contains(key));
    const auto content = table.read(key);
    // Checked before the dereference below, because reading an empty optional is undefined.
    QVERIFY(content.has_value());
    QCOMPARE(*content, original.readAll());
}

// Near misses of keys that do exist, such as /hello.txt and /data/bytes.bin. Both contains() and
// read() have to miss them.
void TestAssetTable::lookupIsExact_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("no leading slash") << "hello.txt";
    QTest::newRow("other case") << "/Hello.txt";
    QTest::newRow("prefix of a key") << "/hello";
    QTest::newRow("key plus suffix") << "/hello.txt.html";
    QTest::newRow("trailing slash") << "/hello.txt/";
    QTest::newRow("folder of a key") << "/data";
    // A table that normalised paths would turn this into /hello.txt and find it.
    QTest::newRow("dot segments") << "/data/../hello.txt";
    QTest::newRow("empty") << "";
    QTest::newRow("root") << "/";
    QTest::newRow("no index fallback") << "/index.html";
}

void TestAssetTable::lookupIsExact()
{
    QFETCH(QString, key);
    const AssetTable table(fixtureAssetData());
    QVERIFY(!table.contains(key));
    QVERIFY(!table.read(key).has_value());
}

void TestAssetTable::damagedEntriesReadAsAbsent_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("not a Brotli stream") << 0;
    QTest::newRow("stream shorter than its stated size") << 1;
    QTest::newRow("stream longer than its stated size") << 2;
    QTest::newRow("entry outside the blob") << 3;
}

// Builds a table of one entry whose key exists but whose content cannot be unpacked: contains()
// stays true while read() gives nothing. The entry and the data header are copies, so the fixture
// itself is not altered.
void TestAssetTable::damagedEntriesReadAsAbsent()
{
    QFETCH(int, which);
    // A real entry ("/hello.txt") taken apart and mislabelled in different ways.
    const AssetTable good(fixtureAssetData());
    const AssetData data = fixtureAssetData();
    const AssetEntry *hello = nullptr;
    for (std::size_t i = 0; i < data.count; ++i) {
        // The QByteArray makes this a comparison of text; two bare char pointers would compare
        // addresses.
        if (QByteArray(data.entries[i].key) == "/hello.txt")
            hello = &data.entries[i];
    }
    QVERIFY(hello);

    static const char garbage[] = "\xff\xfe\xfd\xfc\xfb this is not brotli";
    AssetEntry entry = *hello;
    AssetData broken = data;
    switch (which) {
    case 0:
        // The -1 leaves out the literal's terminating zero, so the blob is exactly the garbage
        // bytes.
        entry = {"/x", 0, sizeof garbage - 1, 14};
        broken.blob = garbage;
        broken.blobSize = sizeof garbage - 1;
        break;
    case 1:
        // The stream itself is intact; it now unpacks to one byte less than the entry states.
        entry.size += 1;
        break;
    case 2:
        entry.size -= 1;
        break;
    case 3:
        // This is the first offset past the end, so the entry starts where the blob stops.
        entry.offset = std::uint32_t(data.blobSize);
        break;
    }
    entry.key = "/x";
    // Points at a local, which is declared before the table and so outlives it.
    broken.entries = &entry;
    broken.count = 1;
    const AssetTable table(broken);
    QVERIFY(table.contains(u"/x"));
    QVERIFY(!table.read(u"/x").has_value());
    // The untouched table still reads this entry, so the failure above comes from the damage and
    // not from the fixture.
    QVERIFY(good.read(u"/hello.txt").has_value());
}

void TestAssetTable::builtInTableHoldsTheShellsFiles()
{
    const AssetTable table = AssetTable::builtIn();

    const auto version = table.read(u"/version.json");
    QVERIFY(version.has_value());
    // Malformed JSON gives an empty object here, so the comparisons below fail instead of
    // crashing.
    const QJsonObject json = QJsonDocument::fromJson(*version).object();
    QCOMPARE(json.value(QLatin1String("version")).toString(), QStringLiteral("0.9.0"));
    QVERIFY(json.value(QLatin1String("url")).toString().startsWith(QLatin1String("https://")));

    const QList<std::pair<QString, int>> images{
        {QStringLiteral("/logo.png"), 512},
        {QStringLiteral("/icon-192.png"), 192},
        {QStringLiteral("/favicon-32.png"), 32},
        {QStringLiteral("/apple-touch-icon.png"), 180},
    };
    for (const auto &[key, side] : images) {
        const auto bytes = table.read(key);
        QVERIFY2(bytes.has_value(), qPrintable(key));
        // Bytes that cannot be decoded give a null image of size 0 x 0, so this checks the format
        // and the size at once.
        QCOMPARE(QImage::fromData(*bytes).size(), QSize(side, side));
    }
    // One file for each of the nine weights that the font test expects.
    QCOMPARE(table.keysUnder(u"/fonts/").size(), 9);
}

void TestAssetTable::imageProviderServesTableImages()
{
    AssetImageProvider provider(AssetTable::builtIn());
    QSize size;
    QImage logo = provider.requestImage(QStringLiteral("logo.png"), &size, QSize());
    QCOMPARE(size, QSize(512, 512));
    QCOMPARE(logo.size(), QSize(512, 512));
    // The logo is opaque in its middle: the picture really came through.
    QCOMPARE(qAlpha(logo.pixel(256, 256)), 255);

    // A height of 0 leaves that side free: 512 x 512 scaled to a width of 64 becomes 64 x 64. The
    // reported size stays that of the original.
    logo = provider.requestImage(QStringLiteral("logo.png"), &size, QSize(64, 0));
    QCOMPARE(size, QSize(512, 512));
    QCOMPARE(logo.size(), QSize(64, 64));

    QVERIFY(provider.requestImage(QStringLiteral("missing.png"), &size, QSize()).isNull());
    // The variable still held 512 x 512 from the call before, so the provider must reset it on a
    // miss.
    QVERIFY(!size.isValid());
    // An entry that is not an image is not one.
    QVERIFY(provider.requestImage(QStringLiteral("version.json"), &size, QSize()).isNull());
}

void TestAssetTable::interIsRegisteredInAllWeightsAndScripts()
{
    // Read the table's own font files: this machine may have Inter installed as well.
    const AssetTable table = AssetTable::builtIn();
    QSet<int> weights;
    for (const QString &key : table.keysUnder(u"/fonts/")) {
        // A missing entry becomes an empty array and thus an invalid font, which the next line
        // reports with its key.
        const QRawFont raw(table.read(key).value_or(QByteArray()), 16);
        QVERIFY2(raw.isValid(), qPrintable(key));
        QCOMPARE(raw.familyName(), QStringLiteral("Inter"));
        QCOMPARE(raw.style(), QFont::StyleNormal);
        // usWeightClass of the OS/2 table: the weight the face declares (100 to 900).
        const QByteArray os2 = raw.fontTable("OS/2");
        QVERIFY(os2.size() > 6);
        // The value is big-endian: bytes 0x01 and 0x90 give 256 + 144 = 400. Without the uchar
        // casts a byte above 0x7F could be sign-extended and spoil the sum.
        weights.insert((uchar(os2[4]) << 8) | uchar(os2[5]));
        // One letter of each subset: latin, latin-ext, cyrillic, cyrillic-ext, greek, greek-ext, vietnamese.
        for (const char32_t c : {U'a', U'ł', U'ж', U'Ҕ', U'Ω', U'ἀ', U'ệ'})
            QVERIFY2(raw.supportsCharacter(c), qPrintable(key + u' ' + QString::number(uint(c), 16)));
    }
    QCOMPARE(weights, (QSet<int>{100, 200, 300, 400, 500, 600, 700, 800, 900}));

    const QStringList families = registerAssetFonts(table);
    // value(0) gives an empty string when nothing was registered, so the check fails cleanly on an
    // empty list.
    QCOMPARE(families.value(0), QStringLiteral("Inter"));
    applyInterfaceFont();
    // QFontInfo names the font that was really matched, while families() names the one asked for.
    // A silent substitute would pass the second check alone.
    QCOMPARE(QFontInfo(QGuiApplication::font()).family(), QStringLiteral("Inter"));
    QCOMPARE(QGuiApplication::font().families().constFirst(), QStringLiteral("Inter"));
}

void TestAssetTable::bundleIconsAreDrawn()
{
    const QString dir = QStringLiteral(QUILLO_ICON_DIR "/");
    // The @2x file has twice the pixels its name says: 2 x 128 = 256.
    const QList<std::pair<QString, int>> pngs{{QStringLiteral("32x32.png"), 32},
                                              {QStringLiteral("128x128.png"), 128},
                                              {QStringLiteral("128x128@2x.png"), 256}};
    for (const auto &[name, side] : pngs)
        QCOMPARE(QImage(dir + name).size(), QSize(side, side));

    QImageReader ico(dir + QStringLiteral("icon.ico"));
    QVERIFY(ico.imageCount() >= 4);
    QVERIFY(!ico.read().isNull());

    // icns: the magic, then the file's own length, big-endian.
    QFile icns(dir + QStringLiteral("icon.icns"));
    QVERIFY(icns.open(QIODevice::ReadOnly));
    const QByteArray head = icns.read(8);
    QCOMPARE(head.left(4), QByteArray("icns"));
    // A file that was cut short or had bytes appended would no longer match the length in its
    // header.
    QCOMPARE(qint64(qFromBigEndian<quint32>(head.constData() + 4)), icns.size());
}

// Creates a GUI application, which the font calls above need.
QTEST_MAIN(TestAssetTable)
#include "tst_assettable.moc"
