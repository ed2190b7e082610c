#pragma once

// Shared pieces of reading untrusted JSON with simdjson's on-demand parser. Only the few files
// that read large answers include this (the header is heavy).
#include <QByteArray>
#include <QString>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillo::matrix::simd {

namespace od = simdjson::ondemand;

// Thrown (and caught by the readers) when the bytes stop being JSON; a value of the wrong type
// is not an error, it reads as absent.
using Broken = simdjson::simdjson_error;

inline QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// An object member's name. A name whose escapes do not decode (an unpaired surrogate) reads as
// "": it matches no name the engine looks for, and the rest of the object still reads.
template <typename Field> std::string_view keyOf(Field &&field)
{
    std::string_view key;
    const auto error = field.unescaped_key().get(key);
    if (error == simdjson::STRING_ERROR)
        return {};
    if (error)
        throw Broken(error);
    return key;
}

class StringPool;

// A string value as QtCore's JSON reads it: simdjson refuses escapes of unpaired surrogates,
// which QtCore keeps, so such a string is decoded from its raw token instead. Absent when the
// value is no string. With a pool, repeated texts share one QString.
std::optional<QString> readString(od::value v, StringPool *pool = nullptr);

inline bool isObject(od::value v)
{
    od::json_type t;
    return !v.type().get(t) && t == od::json_type::object;
}

inline bool isArray(od::value v)
{
    od::json_type t;
    return !v.type().get(t) && t == od::json_type::array;
}

// Nothing follows the value just read: no trailing bytes after the answer.
inline bool atEnd(od::document &doc)
{
    const char *at = nullptr;
    return doc.current_location().get(at) != simdjson::SUCCESS;
}

// Integral numbers within JSON's safe range; anything else reads as absent.
std::optional<qint64> asInteger(od::value v);

// Repeated texts (event types, user ids) share one QString within a batch.
class StringPool {
public:
    QString intern(std::string_view s);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_strings;
};

// The raw bytes of a value, as a QByteArray (a copy: the parser's buffer goes away).
QByteArray rawBytes(od::value v);

} // namespace quillo::matrix::simd
