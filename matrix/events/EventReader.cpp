#include "matrix/events/EventReader.h"

#include "matrix/events/SimdEvent.h"

namespace quillo::matrix {

struct EventReader::Impl
{
    simdjson::ondemand::parser parser;
    simdjson::padded_string buffer;
    simd::StringPool pool;
};

EventReader::EventReader() : d(std::make_unique<Impl>()) {}

EventReader::~EventReader() = default;

RoomEvent EventReader::read(const QByteArray &bytes)
{
    RoomEvent e;
    try {
        d->buffer = simdjson::padded_string(bytes.constData(), size_t(bytes.size()));
        simdjson::ondemand::document doc = d->parser.iterate(d->buffer);
        simdjson::ondemand::value root = doc.get_value();
        if (!simd::readEvent(root, e, d->pool))
            return {};
        // Trailing bytes after the object mean the row is not one event.
        if (!simd::atEnd(doc))
            return {};
    } catch (const simd::Broken &) {
        return {};
    }
    // The bytes as stored, not the parser's copy of them.
    e.json = LazyJsonObject::fromBytes(bytes);
    e.content = LazyJsonObject::fromBytes(bytes, "content");
    return e;
}

std::optional<MemberNames> readMemberNames(const QByteArray &eventBytes)
{
    namespace od = simdjson::ondemand;
    thread_local od::parser parser;
    thread_local simdjson::padded_string buffer;
    try {
        buffer = simdjson::padded_string(eventBytes.constData(), size_t(eventBytes.size()));
        od::document doc = parser.iterate(buffer);
        od::value root = doc.get_value();
        if (!simd::isObject(root))
            return std::nullopt;
        MemberNames out;
        // A repeated key counts by its last value, as QtCore's reader has it.
        for (auto f : root.get_object()) {
            if (simd::keyOf(f) != "content")
                continue;
            od::value content = f.value();
            out = {};
            if (!simd::isObject(content))
                continue;
            for (auto g : content.get_object()) {
                const std::string_view key = simd::keyOf(g);
                if (key == "membership")
                    out.membership = simd::readString(g.value()).value_or(QString());
                else if (key == "displayname")
                    out.displayName = simd::readString(g.value()).value_or(QString());
            }
        }
        if (!simd::atEnd(doc))
            return std::nullopt;
        return out;
    } catch (const simd::Broken &) {
        return std::nullopt;
    }
}

} // namespace quillo::matrix
