// A stand-alone running instance for the instance-guard test. Usage: quillo_guard_peer DIR
// Prints "state active=<0|1> duplicate=<0|1>" whenever the state changes (and once at start);
// reads "usehere" and "quit" lines from stdin.
#include "app/guard/InstanceGuard.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

using quillo::app::InstanceGuard;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillo_guard_peer DIR\n");
        return 2;
    }
    InstanceGuard guard(QString::fromLocal8Bit(argv[1]));
    auto report = [&guard] {
        std::printf("state active=%d duplicate=%d\n", guard.active() ? 1 : 0, guard.isDuplicate() ? 1 : 0);
        std::fflush(stdout);
    };
    QObject::connect(&guard, &InstanceGuard::changed, &app, report);
    guard.start();
    report();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(newline).trimmed();
            pending.remove(0, newline + 1);
            if (command == "usehere")
                guard.useHere();
            else if (command == "quit")
                QCoreApplication::quit();
        }
    });
    return app.exec();
}
