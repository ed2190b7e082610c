// Device records: the platform a name suggests, the order and the ids that may be signed out.
#include "client/security/DeviceList.h"

#include <QJsonArray>
#include <QTest>

using namespace quillo::client;

class TestDeviceList : public QObject {
    Q_OBJECT
private slots:
    void platformOfName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("platform");
        // Names both a browser and a system. The expected "web" fixes the order of the checks:
        // browser before operating system.
        QTest::newRow("web first") << "Chrome on macOS"
                                   << "web";
        QTest::newRow("element web") << "app.element.io: Firefox"
                                     << "web";
        QTest::newRow("mac") << "Quillo on Mac OS"
                             << "macos";
        // Upper case on purpose, as matching must ignore case.
        QTest::newRow("windows") << "WINDOWS laptop"
                                 << "windows";
        QTest::newRow("iphone") << "Ann's iPhone"
                                << "ios";
        QTest::newRow("android") << "Android tablet"
                                 << "android";
        QTest::newRow("linux") << "Quillo Chat (Linux)"
                               << "linux";
        // A name without a known word, such as a bare device id, still gets a value.
        QTest::newRow("other") << "ABCDEF"
                               << "unknown";
    }
    void platformOfName()
    {
        QFETCH(QString, name);
        QFETCH(QString, platform);
        QCOMPARE(devicePlatform(name), platform);
    }

    void recordsNewestFirst()
    {
        // Four entries in mixed order, of which three survive: the one without a device_id is
        // dropped. Sorted by last_seen_ts this gives NEW (900), OLD (100), then NEVER, which has
        // no time and goes last.
        const QJsonObject answer { { "devices",
            QJsonArray { QJsonObject { { "device_id", "OLD" }, { "last_seen_ts", 100 } },
                QJsonObject { { "device_id", "NEVER" } },
                QJsonObject {
                    { "device_id", "NEW" }, { "display_name", "Firefox" }, { "last_seen_ts", 900 } },
                QJsonObject { { "display_name", "no id" } } } } };
        // "OLD" is passed as this device's id, and the callback decides the verified flag by id.
        const QVariantList records
            = deviceRecords(answer, "OLD", [](const QString &id) { return id == "NEW"; });
        QCOMPARE(records.size(), 3);
        const auto field = [&](int i, const char *key) { return records[i].toMap().value(key); };
        QCOMPARE(field(0, "id").toString(), QString("NEW"));
        QCOMPARE(field(0, "platform").toString(), QString("web"));
        QCOMPARE(field(0, "verified").toBool(), true);
        QCOMPARE(field(1, "id").toString(), QString("OLD"));
        QCOMPARE(field(1, "isCurrent").toBool(), true);
        QCOMPARE(field(1, "name").toString(), QString("OLD")); // no display name: the id
        QCOMPARE(field(2, "id").toString(), QString("NEVER"));
        // The field is left out instead of being set to 0, so a device without a time cannot be
        // mistaken for one last seen in 1970.
        QVERIFY(!records[2].toMap().contains("lastSeenTs"));
    }

    void neverDeletesThisDevice()
    {
        // The empty id and "ME" are dropped and the second "A" is merged with the first, leaving A
        // and B in the order they were given.
        QCOMPARE(deletableDevices({ "A", "", "ME", "B", "A" }, "ME"), QStringList({ "A", "B" }));
        // With nothing left to sign out the result is an empty list.
        QVERIFY(deletableDevices({ "ME", "" }, "ME").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDeviceList)
#include "tst_device_list.moc"
