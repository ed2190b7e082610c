// Writes the canned initial sync that the driver benchmark serves.
#include "SyncPayload.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_sync_payload FILE [ROOMS EVENTS]\n");
        return 2;
    }
    quillo::bench::PayloadShape shape;
    // Both numbers are needed to change the shape; with fewer arguments it stays at 1,000 rooms of
    // 30 events.
    if (args.size() >= 4) {
        shape.rooms = args[2].toInt();
        shape.events = args[3].toInt();
    }
    QFile f(args[1]);
    // The payload is built only once the file is open. A negative result from write means an
    // error.
    if (!f.open(QIODevice::WriteOnly) || f.write(quillo::bench::initialSyncPayload(shape)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
