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

// False when the bytes hold what JSON forbids but QtCore's reader lets through: control
// characters inside strings and unknown escapes. Comparing readers only makes sense on JSON.
inline bool withinJsonRules(const QByteArray &bytes)
{
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if (c < 0x20 && (inString || (c != '\t' && c != '\n' && c != '\r')))
            return false;
        if (c == '"') {
            inString = !inString;
        } else if (c == '\\' && inString) {
            if (++i == bytes.size() || !QByteArrayView("\"\\/bfnrtu").contains(bytes.at(i)))
                return false;
        }
    }
    return true;
}

} // namespace quillo::fuzz
