/*
 * Reads single values from simdjson's forward-only parser into Qt types. A value of the wrong type
 * comes back as absent, while rawBytes() throws Broken when a container's bytes cannot be walked.
 * readString() can share texts through a StringPool, which keeps each text it has seen for as long
 * as the pool lives.
 */
#include "matrix/json/SimdReading.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quillo::matrix::simd {

std::optional<qint64> asInteger(od::value v)
{
    od::number_type t;
    if (v.get_number_type().get(t))
        return std::nullopt;
    if (t == od::number_type::signed_integer) {
        int64_t n = 0;
        if (v.get_int64().get(n) || n < -9007199254740991LL || n > 9007199254740991LL)
            return std::nullopt;
        return n;
    }
    if (t == od::number_type::floating_point_number) {
        double d = 0;
        // The range test comes before the cast, which is undefined for a double outside qint64,
        // and its negated form also rejects NaN. 3.0 reads as 3, 3.5 as absent.
        if (v.get_double().get(d) || !(d >= -9007199254740991.0 && d <= 9007199254740991.0)
            || d != double(qint64(d)))
            return std::nullopt;
        return qint64(d);
    }
    return std::nullopt; // unsigned beyond int64: far outside the safe range
}

std::optional<QString> readString(od::value v, StringPool *pool)
{
    const std::string_view raw = v.raw_json_token(); // before reading: reading moves past it
    std::string_view s;
    const simdjson::error_code error = v.get_string().get(s);
    if (!error)
        return pool ? pool->intern(s) : toQString(s);
    if (error != simdjson::STRING_ERROR || raw.empty() || raw.front() != '"')
        return std::nullopt;
    // QJsonDocument takes an array or object at the top, so the token is wrapped into a
    // one-element array; this path bypasses the pool.
    const QJsonArray decoded
        = QJsonDocument::fromJson('[' + QByteArray(raw.data(), qsizetype(raw.size())) + ']').array();
    if (decoded.size() != 1 || !decoded.first().isString())
        return std::nullopt;
    return decoded.first().toString();
}

QString StringPool::intern(std::string_view s)
{
    const auto it = m_strings.find(s);
    if (it != m_strings.end())
        return it->second;
    QString q = toQString(s);
    m_strings.emplace(std::string(s), q);
    return q;
}

QByteArray rawBytes(od::value v)
{
    std::string_view raw;
    od::json_type t;
    if (v.type().get(t))
        return {};
    // raw_json_token() gives just the opening bracket of a container, so objects and arrays need
    // raw_json(), which runs to the matching close.
    if (t == od::json_type::object) {
        od::object o;
        if (v.get_object().get(o) || o.raw_json().get(raw))
            throw Broken(simdjson::TAPE_ERROR);
    } else if (t == od::json_type::array) {
        od::array a;
        if (v.get_array().get(a) || a.raw_json().get(raw))
            throw Broken(simdjson::TAPE_ERROR);
    } else {
        raw = v.raw_json_token();
    }
    // Trailing whitespace of the token is not part of the value.
    while (
        !raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
        raw.remove_suffix(1);
    return QByteArray(raw.data(), qsizetype(raw.size()));
}

} // namespace quillo::matrix::simd
