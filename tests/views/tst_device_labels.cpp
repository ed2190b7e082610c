// How the devices section words a device: the last-active label at its rounding edges and the
// platform glyphs.
#include "views/settings/DeviceLabels.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

using quillo::views::DeviceLabels;

// The rows feed lastActive() one at a time, and glyphs() checks that an empty platform gets the
// same glyph as "unknown".
class TestDeviceLabels : public QObject {
    Q_OBJECT
private slots:
    void lastActive_data()
    {
        QTest::addColumn<QVariant>("elapsedMs");
        QTest::addColumn<QString>("label");
        constexpr qint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
        QTest::newRow("no time") << QVariant() << "unknown";
        QTest::newRow("29 s") << QVariant(29 * s) << "just now";
        // Rounding goes to the nearest minute: 31 s is 0.52 min and becomes 1, while 29 s is 0.48
        // min and stays "just now".
        QTest::newRow("31 s") << QVariant(31 * s) << "1 min ago";
        QTest::newRow("59 min") << QVariant(59 * m) << "59 min ago";
        // 59.5 min rounds to 60, which must move on to the hour wording and not read "60 min ago".
        QTest::newRow("59.5 min") << QVariant(59 * m + 30 * s) << "1 hr ago";
        QTest::newRow("23 hr") << QVariant(23 * h) << "23 hr ago";
        QTest::newRow("23.5 hr") << QVariant(23 * h + 30 * m) << "1 day ago";
        QTest::newRow("6 days") << QVariant(6 * d) << "6 days ago";
        // "date" is a marker and not a label; lastActive() replaces it with the formatted date.
        QTest::newRow("6.5 days") << QVariant(6 * d + 12 * h) << "date";
    }
    void lastActive()
    {
        QFETCH(QVariant, elapsedMs);
        QFETCH(QString, label);
        // A fixed noon keeps the result independent of the clock of the machine that runs the
        // test.
        const qint64 now = QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toMSecsSinceEpoch();
        // An invalid variant is passed on as it is, so the "no time" row reaches the label code
        // without a timestamp.
        const QVariant seen = elapsedMs.isValid() ? QVariant(now - elapsedMs.toLongLong()) : QVariant();
        if (label == "date")
            label = QLocale().toString(
                QDateTime::fromMSecsSinceEpoch(seen.toLongLong()).date(), QLocale::ShortFormat);
        QCOMPARE(DeviceLabels::lastActive(seen, double(now)), label);
    }
    void glyphs()
    {
        QCOMPARE(DeviceLabels::platformGlyph("web"), QString("🌐"));
        QCOMPARE(DeviceLabels::platformGlyph("linux"), QString("🐧"));
        QCOMPARE(DeviceLabels::platformGlyph("unknown"), QString("🔑"));
        QCOMPARE(DeviceLabels::platformGlyph(""), QString("🔑"));
        QVERIFY(DeviceLabels::platformLabel().startsWith("Desktop · "));
    }
};

QTEST_GUILESS_MAIN(TestDeviceLabels)
#include "tst_device_labels.moc"
