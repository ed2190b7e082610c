#include "core/LocalStorage.h"
#include "support/TempStorage.h"

#include <QFile>
#include <QtTest>

using quillo::core::LocalStorage;

class TestLocalStorage : public QObject
{
    Q_OBJECT
private slots:
    void persistsAcrossInstances()
    {
        quillo::test::TempHome home;
        const QString path = home.file(QStringLiteral("store.json"));
        {
            LocalStorage store(path);
            store.setItem(QStringLiteral("quillo.theme"), QStringLiteral("dark"));
            store.setItem(QStringLiteral("quillo.scale"), QStringLiteral("1.15"));
            store.removeItem(QStringLiteral("quillo.scale"));
        }
        LocalStorage again(path);
        QCOMPARE(again.getItem(QStringLiteral("quillo.theme")), QStringLiteral("dark"));
        QVERIFY(!again.contains(QStringLiteral("quillo.scale")));
        QVERIFY(again.getItem(QStringLiteral("missing")).isNull());
    }

    void damagedFileCountsAsEmptyAndIsReplaced()
    {
        quillo::test::TempHome home;
        const QString path = home.file(QStringLiteral("store.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{not json");
        f.close();
        LocalStorage store(path);
        QVERIFY(store.keys().isEmpty());
        store.setItem(QStringLiteral("k"), QStringLiteral("v"));
        LocalStorage again(path);
        QCOMPARE(again.getItem(QStringLiteral("k")), QStringLiteral("v"));
    }

    void unwritableLocationKeepsValuesInMemory()
    {
        LocalStorage store(QStringLiteral("/proc/quillo-not-writable/store.json"));
        store.setItem(QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(store.getItem(QStringLiteral("k")), QStringLiteral("v"));
    }
};

QTEST_GUILESS_MAIN(TestLocalStorage)
#include "tst_localstorage.moc"
