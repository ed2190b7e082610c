#pragma once

// What every fuzz target shares: a Qt application object for the code that expects one, and
// quiet logging so that libFuzzer's own lines stay readable.
#include <QCoreApplication>
#include <QtGlobal>

namespace quillo::fuzz {

inline void startQt()
{
    static int argc = 1;
    static char name[] = "quillo-fuzz";
    static char *argv[] = { name, nullptr };
    static QCoreApplication *app = [] {
        qSetMessagePattern(QStringLiteral("%{if-fatal}%{message}%{endif}"));
        return new QCoreApplication(argc, argv);
    }();
    Q_UNUSED(app);
}

// A broken invariant: libFuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char *what, const QByteArray &detail = {})
{
    fprintf(stderr, "fuzz invariant broken: %s %s\n", what, detail.constData());
    abort();
}

} // namespace quillo::fuzz
