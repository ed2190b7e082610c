/*
 * Serialises a JSON value into one fixed byte sequence, so that signer and verifier hash the same
 * bytes. append walks the value recursively and adds to a single output buffer, with helpers for
 * strings and numbers. Nothing is filtered out: members such as signatures and unsigned are
 * written like the rest, so whoever signs has to remove them first.
 */
#include "matrix/crypto/CanonicalJson.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillo::matrix::crypto {
namespace {

void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char c : utf8) {
        // char may be signed, in which case a UTF-8 byte such as 0xC3 would be negative and pass
        // the control character test below.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xf]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void appendNumber(QByteArray &out, double d)
{
    // Matrix allows only integers here; anything else cannot be signed portably, so it is
    // written in the shortest exact form rather than dropped.
    constexpr double maxSafe = 9007199254740991.0;
    // The range test comes before the cast, since converting a double outside qint64 is undefined.
    // 3.0 gives 3, negative zero gives 0, and 1.5 goes to the next branch.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= maxSafe)
        out.append(QByteArray::number(qint64(d)));
    else if (std::isfinite(d))
        out.append(QByteArray::number(d, 'g', 17));
    else
        out.append("null");
}

void append(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out.append("null"); break;
    case QJsonValue::Bool: out.append(value.toBool() ? "true" : "false"); break;
    case QJsonValue::Double: appendNumber(out, value.toDouble()); break;
    case QJsonValue::String: appendString(out, value.toString()); break;
    case QJsonValue::Array: {
        out.append('[');
        bool first = true;
        // Array order is part of the value, so items are written as they stand and only object
        // keys are sorted.
        for (const QJsonValue &item : value.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            append(out, item);
        }
        out.append(']');
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // QJsonObject orders by UTF-16 units, which differs from UTF-8 byte order for
        // characters beyond the basic plane.
        std::vector<std::pair<QByteArray, QString>> keys;
        keys.reserve(size_t(object.size()));
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.emplace_back(it.key().toUtf8(), it.key());
        // U+FF61 (EF BD A1) sorts before U+10000 (F0 90 80 80) here, though in UTF-16 the
        // surrogate D800 would come first. The original key is kept in the pair for the lookup
        // below.
        std::sort(keys.begin(), keys.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        out.append('{');
        bool first = true;
        for (const auto &[utf8, key] : keys) {
            if (!first)
                out.append(',');
            first = false;
            appendString(out, key);
            out.append(':');
            append(out, object.value(key));
        }
        out.append('}');
        break;
    }
    }
}

} // namespace

QByteArray canonicalJson(const QJsonValue &value)
{
    QByteArray out;
    append(out, value);
    return out;
}

QByteArray canonicalJson(const QJsonObject &object)
{
    return canonicalJson(QJsonValue(object));
}

} // namespace quillo::matrix::crypto
