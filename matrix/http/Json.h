#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Tolerant readers for outside JSON: a missing or wrongly typed field reads as absent, never
// as a crash or an exception.
namespace quillo::matrix::json {

inline QString str(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

inline std::optional<QString> optStr(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

inline QJsonObject obj(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    return v.isObject() ? v.toObject() : QJsonObject();
}

inline QJsonArray arr(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

// Integral numbers only; fractions, NaN, huge values and other types read as absent.
inline std::optional<qint64> integer(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!(d >= -9007199254740991.0 && d <= 9007199254740991.0) || d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

inline qint64 integerOr(const QJsonObject &o, QLatin1String key, qint64 fallback)
{
    return integer(o, key).value_or(fallback);
}

inline bool boolean(const QJsonObject &o, QLatin1String key, bool fallback = false)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

// The strings of an array; other elements are skipped.
inline QStringList strings(const QJsonArray &a)
{
    QStringList out;
    out.reserve(a.size());
    for (const QJsonValue &v : a)
        if (v.isString())
            out.append(v.toString());
    return out;
}

} // namespace quillo::matrix::json
