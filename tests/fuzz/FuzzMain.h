#pragma once

// What every fuzz target shares: a Qt application object for the code that expects one, and
// quiet logging so that libFuzzer's own lines stay readable.
#include <QCoreApplication>
#include <QtGlobal>
#include <cctype>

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
// characters inside strings, unknown escapes, and numbers cut short after their point or
// exponent. Comparing readers only makes sense on JSON.
inline bool withinJsonRules(const QByteArray &bytes)
{
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if (c < 0x20 && (inString || (c != '\t' && c != '\n' && c != '\r')))
            return false;
        if (c == '"') {
            inString = !inString;
        } else if (!inString && (c == '.' || c == 'e' || c == 'E')) {
            // A fraction or exponent needs digits ("1." and "1e" are no JSON numbers).
            qsizetype j = i + 1;
            if (c != '.' && j < bytes.size() && (bytes.at(j) == '+' || bytes.at(j) == '-'))
                ++j;
            const bool inNumber = i > 0 && std::isdigit(static_cast<unsigned char>(bytes.at(i - 1)));
            if (inNumber && (j == bytes.size() || !std::isdigit(static_cast<unsigned char>(bytes.at(j)))))
                return false;
        } else if (c == '\\' && inString) {
            if (++i == bytes.size() || !QByteArrayView("\"\\/bfnrtu").contains(bytes.at(i)))
                return false;
        }
    }
    return true;
}

} // namespace quillo::fuzz
