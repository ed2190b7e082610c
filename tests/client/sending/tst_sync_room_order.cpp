// The joined rooms of a sync answer in the server's order, read from the raw text; odd or
// broken text falls back to every room, sorted.
#include "client/messages/StuckUnread.h"

#include <QJsonDocument>
#include <QTest>

using namespace quillo::client;

class TestSyncRoomOrder : public QObject {
    Q_OBJECT
private slots:
    void order_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("server order") << QByteArray(
            R"({"next_batch":"s1","rooms":{"join":{"!z:x":{},"!a:x":{"n":[1,{"}":"{"}]},"!m:x":{}}}})")
                                      << QStringList { "!z:x", "!a:x", "!m:x" };
        QTest::newRow("rooms after other keys, spaces and escapes")
            << QByteArray("{ \"account_data\" : {\"events\":[{\"c\":\"a\\\"}\"}]},\n \"rooms\" : { "
                          "\"invite\":{}, \"join\" : "
                          "{ \"!q\\u0021:x\" : {\"t\":true}, \"!b:x\" : null } } }")
            << QStringList { "!q!:x", "!b:x" };
        QTest::newRow("cut short: sorted")
            << QByteArray(R"({"rooms":{"join":{"!z:x":{},"!a:x":{"t")") << QStringList { "!a:x", "!z:x" };
    }

    void order()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        // What the parsed answer holds (the cut text is parsed from its whole form).
        QJsonObject join;
        for (const QString &id : expected)
            join.insert(id, QJsonObject());
        QCOMPARE(joinedRoomsInOrder(text, join), expected);
    }

    void garbageNeverCrashes()
    {
        const QJsonObject join { { "!a:x", QJsonObject() } };
        for (const QByteArray &text : { QByteArray(), QByteArray("\""), QByteArray("{\"rooms\":"),
                 QByteArray("{\"rooms\":{\"join\":\"\\"), QByteArray("[[[[{"), QByteArray(1000, '{') })
            QCOMPARE(joinedRoomsInOrder(text, join), QStringList { "!a:x" });
    }
};

QTEST_MAIN(TestSyncRoomOrder)
#include "tst_sync_room_order.moc"
